/*
 * Watches one device class for the camera models a module supports. A scan of present hardware ids
 * counts the devices of each model. Once any are present, IsUseful loads the camera module, looks
 * among its children for a source whose capability name matches a model, drains the async
 * scheduler and asks the module whether the camera is there. IsUseful reports true only on the
 * change from not connected to connected. connected_ is cleared when the camera is no longer found
 * or the class has no device left, so the next connection is reported again.
 */
#include "monitor/MonModuleBase.h"

#include "viewer/shell/common/DynString.h"
#include "viewer/sources/camera/AsyncScheduler.h"
#include "viewer/sources/camera/CameraModule.h"

#include "platform/fs/CardPath.h"
#include "platform/thread/Timing.h"

MonModuleBase::~MonModuleBase()
{
    UnloadModule();
}

void MonModuleBase::Init(const MonModuleInfo& info, HardwareIdLister lister)
{
    className_ = info.className;
    moduleFile_ = info.moduleFile;
    hardwarePrefix_ = info.hardwarePrefix;
    exactLength_ = info.exactLength;
    // The bare file name serves as the path until SetModulePath joins it to a folder.
    modulePath_ = info.moduleFile;
    models_ = info.models;
    modelCounts_.assign(models_.size(), 0);
    presentCount_ = 0;
    capabilityName_.clear();
    connected_ = false;
    lister_ = std::move(lister);
    // The first scan fills modelCounts_, so a later scan reports a rise only for devices that
    // arrived after Init.
    IsDeviceStatusChange();
}

void MonModuleBase::SetModulePath(const std::string& commonFilesDir, const std::string& dornModsFolder)
{
    // The folder is appended directly to commonFilesDir, so commonFilesDir must end with a
    // separator.
    modulePath_ = commonFilesDir + dornModsFolder + "/" + moduleFile_;
}

void MonModuleBase::Clear()
{
    className_.clear();
    moduleFile_.clear();
    hardwarePrefix_.clear();
    exactLength_ = false;
    modulePath_.clear();
    models_.clear();
    modelCounts_.clear();
    presentCount_ = 0;
    capabilityName_.clear();
    connected_ = false;
    lister_ = nullptr;
}

// --- class scan ---------------------------------------------------------------

bool MonModuleBase::IsDeviceStatusChange()
{
    std::vector<std::string> ids;
    if (!lister_ || !lister_(className_, &ids))
        return false;
    std::vector<int> counts(models_.size(), 0);
    for (const std::string& id : ids) {
        const int model = _IsVorelDevice(id);
        if (model >= 0)
            ++counts[model];
    }
    bool rose = false;
    // A rise in any one model is enough: old counts {1, 0} and new counts {0, 1} return true, with
    // presentCount_ 1.
    for (size_t m = 0; m < counts.size(); ++m) {
        if (counts[m] > modelCounts_[m])
            rose = true;
        modelCounts_[m] = counts[m];
    }
    // The count of models with devices, from this scan alone: adding up rises and
    // falls would drift (two cameras of one model unplugged one by one, or one
    // model swapped for another within one scan).
    presentCount_ = 0;
    for (int c : modelCounts_)
        presentCount_ += c > 0 ? 1 : 0;
    // With no device of the class left the connection is over, so a camera
    // plugged back in is reported again.
    if (presentCount_ == 0)
        connected_ = false;
    return rose;
}

int MonModuleBase::_IsVorelDevice(const std::string& hardwareId) const
{
    const size_t prefix = hardwarePrefix_.size();
    // The id must be longer than the prefix, so an id equal to the prefix matches no model.
    if (hardwareId.size() <= prefix || !plat::startsWithIgnoreAsciiCase(hardwareId, hardwarePrefix_))
        return -1;
    // The first model whose hardware string begins the id wins, so the order of models matters:
    // with models "ABC" then "ABCD", the id "ABCD1" gives model 0.
    for (size_t m = 0; m < models_.size(); ++m) {
        const std::string& id = models_[m].m_strHardWare;
        if (exactLength_ && id.size() != hardwareId.size())
            continue;
        if (id.size() > hardwareId.size())
            continue;
        if (plat::startsWithIgnoreAsciiCase(hardwareId, id))
            return static_cast<int>(m);
    }
    return -1;
}

// --- connection ---------------------------------------------------------------

bool MonModuleBase::IsUseful()
{
    if (presentCount_ == 0)
        return false;
    // While connected, each call only watches for the camera to go, and it returns false.
    if (connected_) {
        if (!IsCheckConnectCamera())
            connected_ = false;
        return false;
    }
    if (!IsCheckConnectCamera())
        return false;
    connected_ = true;
    return true;
}

bool MonModuleBase::IsCheckConnectCamera()
{
    if (!module_ && !LoadModule())
        return false;
    if (source_ && !CDornObject::IsLive(source_))
        source_ = nullptr;  // the module removed it meanwhile
    // _IsOpenSourceObject may unload the module when the module has no children, so module_ is
    // tested again below. A source found on an earlier call still lets the check go on.
    const bool found = _IsOpenSourceObject();
    if (!found && !source_)
        return false;
    if (!module_ || !RunSchedulerDry())
        return false;
    return module_->IsCameraPresent() != 0;
}

bool MonModuleBase::LoadModule()
{
    // Unloading first keeps only one module loaded at a time, and a failed InitModule leaves none.
    UnloadModule();
    module_ = new CCameraModule(CDynString(modulePath_.c_str()).GetString());
    if (module_->InitModule() != 0) {
        UnloadModule();
        return false;
    }
    return true;
}

void MonModuleBase::UnloadModule()
{
    // The source was found among the module's children, so it is dropped along with the module.
    source_ = nullptr;
    if (!module_)
        return;
    module_->Close();
    delete module_;
    module_ = nullptr;
}

bool MonModuleBase::_IsOpenSourceObject()
{
    const std::vector<CDornObjectRef> sources = module_->GetChildren();
    if (sources.empty()) {
        UnloadModule();
        return false;
    }
    for (const CDornObjectRef& ref : sources) {
        CDornObject* source = ref.Get();
        if (!source || !CDornObject::IsLive(source))
            continue;
        CDynString name;
        if (source->GetText9(name) != 0)
            continue;
        if (_IsCapability(name.GetString())) {
            source_ = source;
            capabilityName_ = name.GetString();
            return true;
        }
    }
    return false;
}

bool MonModuleBase::_IsCapability(const std::string& name) const
{
    // "*" accepts any capability name.
    for (const MonModuleSubInfo& model : models_)
        if (model.m_strCapability == "*" || plat::equalsIgnoreAsciiCase(name, model.m_strCapability))
            return true;
    return false;
}

bool MonModuleBase::RunSchedulerDry() const
{
    // A module that always has work would hold the monitor's only thread: the
    // wait is bounded and running out counts as "not connected".
    const uint32_t start = plat::tickCount();
    const std::function<int32_t()> poll =
        schedulerPoll_ ? schedulerPoll_ : std::function<int32_t()>([] { return CAsyncScheduler::PollScheduler(); });
    while (poll() != 0) {
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps.
        if (plat::tickCount() - start > schedulerLimitMs_)
            return false;
    }
    return true;
}

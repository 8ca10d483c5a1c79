// The libgphoto2 camera module's entry points: every open of the module object
// is a module of its own (GPhotoModule), with its own worker; calls reach it
// under its lock while it is registered.
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "outside/dorn/GPhotoCam.h"
#include "outside/dorn/GPhotoModule.h"

using gphotocam::GPhotoModule;

namespace {

// Every module opened in this process: each open of the module object is a
// module of its own, with its own worker.
std::mutex g_registryMutex;
std::set<GPhotoModule*> g_modules;

GPhotoModule* Enter(void* reference)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto* module = static_cast<GPhotoModule*>(reference);
    if (!g_modules.count(module)) return nullptr;
    ++module->depth;
    return module;
}

void Leave(GPhotoModule* module)
{
    bool remove = false;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        remove = --module->depth == 0 && module->closed;
        if (remove) g_modules.erase(module);
    }
    if (remove) delete module;
}

}  // namespace

extern "C" int32_t GPhotoCamEntry(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType,
                                  uintptr_t data, DornCompletionProc proc, uintptr_t reference)
{
    if (!object && command == DORN_CMD_OPEN) {
        auto* record = reinterpret_cast<DornObjectRecord*>(data);
        if (!record) return DORN_E_BAD_VALUE;
        auto* module = new GPhotoModule;
        const int32_t r = module->OpenModule(record);
        if (r != 0) {
            delete module;
        } else {
            std::lock_guard<std::mutex> lock(g_registryMutex);
            g_modules.insert(module);
        }
        if (proc) {
            proc(record, command, parameter, dataType, data, reference, r);
            return 0;
        }
        return r;
    }
    if (!object) {
        // Commands 0, 10 and 11 without an object: every module.
        std::vector<GPhotoModule*> all;
        {
            std::lock_guard<std::mutex> lock(g_registryMutex);
            all.assign(g_modules.begin(), g_modules.end());
        }
        for (GPhotoModule* m : all) {
            GPhotoModule* module = Enter(m);
            if (!module) continue;
            {
                std::lock_guard<std::recursive_mutex> lock(module->mutex);
                if (!module->closed) module->Entry(nullptr, command, parameter, dataType, data, proc, reference);
            }
            Leave(module);
        }
        return 0;
    }
    GPhotoModule* module = Enter(object->moduleReference);
    if (!module) return DORN_E_NOT_OPEN;
    int32_t r = DORN_E_NOT_OPEN;
    {
        std::lock_guard<std::recursive_mutex> lock(module->mutex);
        if (!module->closed) r = module->Entry(object, command, parameter, dataType, data, proc, reference);
    }
    Leave(module);
    return r;
}

extern "C" void GPhotoCamSetConfigPath(const char* path)
{
    gphotocam::SetConfigPath(path);
}


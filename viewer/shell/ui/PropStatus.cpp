/*
 * Builds the modal settings dialog with five tab pages and routes the sheet values through them.
 * LoadFromSettings converts the settings once into values_ and hands them to each page.
 * SaveToSettings starts from that copy, lets each page overwrite what it edits, and writes the
 * result back, so it relies on LoadFromSettings having run first. A folder chosen on the database
 * page is handed to the transfer page's destination field.
 */
#include "viewer/shell/ui/PropStatus.h"

#include "viewer/shell/ui/PropDatabase.h"
#include "viewer/shell/ui/PropFileInfo.h"
#include "viewer/shell/ui/PropTrans.h"
#include "viewer/shell/ui/PropViewer.h"
#include "viewer/shell/ui/PropWake.h"
#include "viewer/shell/ui/UiText.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

// Gives the local time at the moment of the call, using the POSIX localtime_r.
std::tm CPropStatus::Now()
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

CPropStatus::CPropStatus(const std::string& caption, QWidget* parent, int firstPage)
    : QDialog(parent), sheetTime_(Now())
{
    setModal(true);
    setWindowTitle(QString::fromStdString(caption));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    wake_ = new CPropWake(tabs_);
    // sheetTime_ is set in the initializer list, before this body runs, so the transfer page
    // receives a valid time, and its name example uses this one moment.
    trans_ = new CPropTrans(sheetTime_, tabs_);
    database_ = new CPropDatabase(tabs_);
    fileInfo_ = new CPropFileInfo(tabs_);
    viewer_ = new CPropViewer(tabs_);
    QWidget* pages[5] = {wake_, trans_, database_, fileInfo_, viewer_};
    for (int i = 0; i < 5; ++i)
        tabs_->addTab(pages[i], LangQText(sheet_text::kPageTitles[i]));
    layout->addWidget(tabs_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    database_->SetFolderHandOver([this](const std::string& folder) { trans_->SetDestination(folder); });

    // Applied after every page exists, because ApplyFont reaches only the children present at that
    // moment.
    ApplyFont(this, DialogFont());
    // Any index outside 0 to 4 opens the first page.
    tabs_->setCurrentIndex(firstPage >= 0 && firstPage < 5 ? firstPage : 0);
}

CPropStatus::~CPropStatus() = default;

void CPropStatus::LoadFromSettings(const CViewSettings& settings)
{
    values_ = SheetValuesFrom(settings);
    wake_->Load(values_);
    trans_->Load(values_);
    database_->Load(values_);
    fileInfo_->Load(values_);
    viewer_->Load(values_);
}

void CPropStatus::SaveToSettings(CViewSettings* settings) const
{
    // Starting from values_ keeps every field that no page's Store writes as it was loaded.
    SheetValues values = values_;
    wake_->Store(&values);
    trans_->Store(&values);
    database_->Store(&values);
    fileInfo_->Store(&values);
    viewer_->Store(&values);
    StoreSheetValues(values, settings);
}

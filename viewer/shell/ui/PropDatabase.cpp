/*
 * Database page of the settings sheet: a register check box plus three read-only path rows that
 * only their Browse buttons can change. Load copies SheetValues into the controls and Store copies
 * them back. Each chooser checks the picked path before writing it into its field. A process-wide
 * catalog maker, set through SetCatalogMaker under a mutex, creates a catalog file that does not
 * exist yet. UpdateControls enables the catalog and folder rows from the check box and the program
 * path.
 */
#include "viewer/shell/ui/PropDatabase.h"

#include "viewer/shell/ui/SheetLabels.h"
#include "viewer/shell/ui/UiText.h"

#include "platform/shell/FileChooser.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <mutex>

namespace {
// Builds one row: a label, a read-only edit limited to kPathMax characters and a Browse button. It
// returns the edit and hands back the button through browse.
QLineEdit* PathRow(QWidget* page, QGridLayout* grid, int row, uint32_t label, QPushButton** browse)
{
    grid->addWidget(new QLabel(LangQText(label), page), row, 0);
    auto* edit = new QLineEdit(page);
    edit->setMaxLength(kPathMax);
    edit->setReadOnly(true);
    grid->addWidget(edit, row, 1);
    *browse = new QPushButton(LangQText(sheet_label::kBrowse), page);
    grid->addWidget(*browse, row, 2);
    return edit;
}
}  // namespace

CPropDatabase::CPropDatabase(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    register_ = new QCheckBox(LangQText(sheet_label::kRegister), this);
    grid->addWidget(register_, 0, 0, 1, 3);
    // Kept only locally because the program's Browse button is never disabled, while
    // UpdateControls needs the other two as members.
    QPushButton* programBrowse = nullptr;
    program_ = PathRow(this, grid, 1, sheet_label::kCatalogProgram, &programBrowse);
    catalog_ = PathRow(this, grid, 2, sheet_label::kCatalogFile, &catalogBrowse_);
    folder_ = PathRow(this, grid, 3, sheet_label::kRegistrationFolder, &folderBrowse_);
    grid->setRowStretch(4, 1);

    connect(programBrowse, &QPushButton::clicked, this, [this] { ChooseProgram(); });
    connect(catalogBrowse_, &QPushButton::clicked, this, [this] { ChooseCatalogFile(); });
    connect(folderBrowse_, &QPushButton::clicked, this, [this] { ChooseRegistrationFolder(); });
    connect(register_, &QCheckBox::clicked, this, [this](bool checked) { OnRegisterClicked(checked); });
}

void CPropDatabase::Load(const SheetValues& values)
{
    // Remembered as the fallback for ChooseRegistrationFolder; Store does not write it back.
    imagesFolder_ = values.imagesFolder;
    // Any nonzero value counts as checked, and Store writes back exactly 1 or 0.
    register_->setChecked(values.database.CheckRegistry != 0);
    program_->setText(QString::fromStdString(values.database.DataBaseSoft));
    catalog_->setText(QString::fromStdString(values.database.Catalogfile));
    folder_->setText(QString::fromStdString(values.database.FolderReg));
    // Runs after every field is set, because the enabled state depends on both the check box and
    // the program path.
    UpdateControls();
}

void CPropDatabase::Store(SheetValues* values) const
{
    values->database.CheckRegistry = register_->isChecked() ? 1 : 0;
    values->database.DataBaseSoft = program_->text().toStdString();
    values->database.Catalogfile = catalog_->text().toStdString();
    values->database.FolderReg = folder_->text().toStdString();
}

void CPropDatabase::ChooseProgram()
{
    std::optional<std::string> chosen =
        plat::chooseProgram(this, LangText(sheet_text::kCatalogProgramTitle), program_->text().toStdString());
    // A cancelled or empty choice leaves the current program unchanged.
    if (!chosen || chosen->empty())
        return;
    // The field keeps no longer path: refuse it before anything says it was set.
    if (chosen->size() > static_cast<std::size_t>(kPathMax)) {
        ShowSheetMessage(this, sheet_text::kPathTooLong, plat::MessageIcon::Exclamation, *chosen);
        return;
    }
    // Main and Companion are accepted with an information message. Unsupported returns before the
    // field changes.
    switch (ClassifyCatalogProgram(*chosen)) {
    case CatalogProgram::Main:
        ShowSheetMessage(this, sheet_text::kMainCatalogSet, plat::MessageIcon::Information);
        break;
    case CatalogProgram::Companion:
        ShowSheetMessage(this, sheet_text::kCompanionCatalogSet, plat::MessageIcon::Information);
        break;
    case CatalogProgram::Unsupported:
        ShowSheetMessage(this, sheet_text::kNotACatalog, plat::MessageIcon::Stop);
        return;
    }
    program_->setText(QString::fromStdString(*chosen));
    // A newly set program can enable the catalog and folder rows.
    UpdateControls();
}

namespace {

std::mutex g_makerLock;
// Shared by every instance of the page and read or written only under g_makerLock.
CPropDatabase::CatalogMaker g_catalogMaker;

CPropDatabase::CatalogMaker CatalogMakerNow()
{
    std::lock_guard<std::mutex> lock(g_makerLock);
    // Returns a copy, so the maker runs outside the lock and a long catalog build does not block
    // SetCatalogMaker.
    return g_catalogMaker;
}

}  // namespace

void CPropDatabase::SetCatalogMaker(CatalogMaker maker)
{
    std::lock_guard<std::mutex> lock(g_makerLock);
    g_catalogMaker = std::move(maker);
}

void CPropDatabase::ChooseCatalogFile()
{
    std::optional<std::string> chosen =
        plat::chooseNewOrOpenFile(this, LangText(sheet_text::kCatalogFileTitle), catalog_->text().toStdString(),
                                  plat::fileFilterFromPairs("ccf file (.ccf)|*.ccf||"));
    if (!chosen)
        return;
    std::error_code ec;
    // The same message covers an empty path and one longer than the field can hold.
    if (chosen->empty() || chosen->size() > static_cast<std::size_t>(kPathMax)) {
        ShowSheetMessage(this, sheet_text::kNoCatalogFile, plat::MessageIcon::Exclamation);
        return;
    }
    // With an error code, a path that cannot be checked also reports false here, so it is handled
    // as a new name.
    if (!std::filesystem::exists(*chosen, ec)) {
        // A new name: the catalog program makes the catalog, when the user wants it.
        const CatalogMaker make = CatalogMakerNow();
        // The extension comparison is exact: "a.ccf" may be created but "a.CCF" is refused.
        if (!make || std::filesystem::path(*chosen).extension() != ".ccf") {
            ShowSheetMessage(this, sheet_text::kNoCatalogFile, plat::MessageIcon::Exclamation);
            return;
        }
        if (ShowSheetMessage(this, sheet_text::kCreateCatalog, plat::MessageIcon::Question, *chosen,
                             plat::MessageButtons::OkCancel) != plat::kAnswerOk)
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Runs synchronously on this thread with the program path and the new file name, under a
        // wait cursor.
        const int32_t made = make(program_->text().toStdString(), *chosen);
        QApplication::restoreOverrideCursor();
        // Success needs both a zero result and a regular file actually present at the path
        // afterwards.
        if (made != 0 || !std::filesystem::is_regular_file(*chosen, ec)) {
            ShowSheetMessage(this, sheet_text::kCatalogNotMade, plat::MessageIcon::Exclamation);
            return;
        }
    } else if (!std::filesystem::is_regular_file(*chosen, ec)) {
        ShowSheetMessage(this, sheet_text::kNoCatalogFile, plat::MessageIcon::Exclamation);
        return;
    }
    // Reached only when an existing regular file was chosen or a new catalog was made.
    catalog_->setText(QString::fromStdString(*chosen));
}

void CPropDatabase::ChooseRegistrationFolder()
{
    std::optional<std::string> chosen =
        plat::chooseFolder(this, LangText(sheet_text::kRegistrationTitle), folder_->text().toStdString());
    if (!chosen)
        return;
    std::string folder = *chosen;
    std::error_code ec;
    // A bad choice is replaced by imagesFolder_, which is not checked itself. For example, a
    // chosen path that is not a directory becomes the Images folder, with a message naming it.
    if (folder.empty() || folder.size() > static_cast<std::size_t>(kPathMax) ||
        !std::filesystem::is_directory(folder, ec)) {
        folder = imagesFolder_;
        ShowSheetMessage(this, sheet_text::kFolderFallback, plat::MessageIcon::Exclamation, "Images");
    }
    folder_->setText(QString::fromStdString(folder));
    // The hand-over receives the folder actually shown, including the fallback.
    if (handOver_)
        handOver_(folder);
}

void CPropDatabase::OnRegisterClicked(bool checked)
{
    UpdateControls();
    // UpdateControls runs first. The hint appears only when the box becomes checked while no
    // catalog program is set.
    if (checked && program_->text().isEmpty())
        ShowSheetMessage(this, sheet_text::kChooseCatalog, plat::MessageIcon::Information);
}

void CPropDatabase::UpdateControls()
{
    // The rows are enabled only as CatalogControlsEnabled decides from the box state (1 or 0) and
    // the program path.
    const bool enabled = CatalogControlsEnabled(register_->isChecked() ? 1 : 0, program_->text().toStdString());
    catalog_->setEnabled(enabled);
    catalogBrowse_->setEnabled(enabled);
    folder_->setEnabled(enabled);
    folderBrowse_->setEnabled(enabled);
}

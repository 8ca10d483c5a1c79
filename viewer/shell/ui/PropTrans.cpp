/*
 * Builds the picture-transfer page: whether to save pictures, the destination folder, how new file
 * names are formed, and whether to make thumbnails. Three radio groups choose the name mode, where
 * the prefix text goes, and which name part comes first. The prefix and serial fields pass each
 * edit through the shared filters, keep the accepted text in prefixText_ and serialText_, and
 * refresh a live example name. Load fills the controls and then runs UpdateControls and
 * UpdateExample; Store reads the same fields back. The save check box gates most other controls.
 */
#include "viewer/shell/ui/PropTrans.h"

#include "viewer/shell/ui/SheetLabels.h"
#include "viewer/shell/ui/UiText.h"

#include "platform/shell/FileChooser.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

namespace {

// Lays out one radio button per text id in a single row; button ids are the list positions from 0,
// and these are the values stored in the settings.
QButtonGroup* RadioRow(QWidget* page, QVBoxLayout* layout, std::initializer_list<uint32_t> labels)
{
    auto* row = new QHBoxLayout;
    auto* group = new QButtonGroup(page);
    int id = 0;
    for (uint32_t label : labels) {
        auto* radio = new QRadioButton(LangQText(label), page);
        group->addButton(radio, id++);
        row->addWidget(radio);
    }
    row->addStretch();
    layout->addLayout(row);
    return group;
}

// Checks the button whose id equals the stored value; an out-of-range value falls back to the
// first button, so each group has one checked button after Load.
void CheckId(QButtonGroup* group, uint32_t id)
{
    if (QAbstractButton* b = group->button(static_cast<int>(id)))
        b->setChecked(true);
    else
        group->button(0)->setChecked(true);
}

uint32_t CheckedId(const QButtonGroup* group)
{
    // Maps "no button checked" (id -1) to 0, so a stored value is never negative.
    return group->checkedId() < 0 ? 0 : static_cast<uint32_t>(group->checkedId());
}

void EnableGroup(QButtonGroup* group, bool enabled)
{
    for (QAbstractButton* b : group->buttons())
        b->setEnabled(enabled);
}

}  // namespace

CPropTrans::CPropTrans(const std::tm& sheetTime, QWidget* parent) : QWidget(parent), sheetTime_(sheetTime)
{
    auto* layout = new QVBoxLayout(this);
    saveImage_ = new QCheckBox(LangQText(sheet_label::kSaveImage), this);
    layout->addWidget(saveImage_);

    auto* destRow = new QHBoxLayout;
    destRow->addWidget(new QLabel(LangQText(sheet_label::kDestination), this));
    destination_ = new QLineEdit(this);
    destination_->setMaxLength(kPathMax);
    destRow->addWidget(destination_, 1);
    auto* browse = new QPushButton(LangQText(sheet_label::kBrowse), this);
    destRow->addWidget(browse);
    layout->addLayout(destRow);

    createFile_ = RadioRow(this, layout, {sheet_label::kKeepNames, sheet_label::kNewNames});
    // Id 2 of this group makes the prefix field read-only through PrefixReadOnly and leaves the
    // prefix out of the example.
    prefixSuffix_ = RadioRow(this, layout, {sheet_label::kTextBefore, sheet_label::kTextAfter, sheet_label::kNoText});
    prefix_ = new QLineEdit(this);
    prefix_->setMaxLength(kPrefixTextMax);
    layout->addWidget(prefix_);
    contents_ = RadioRow(this, layout, {sheet_label::kNoNamePart, sheet_label::kFolderName, sheet_label::kSourceName,
                                        sheet_label::kShotDate});
    auto* serialRow = new QHBoxLayout;
    serialLabel_ = new QLabel(LangQText(sheet_label::kSerial), this);
    serial_ = new QLineEdit(this);
    serial_->setMaxLength(kSerialNumberMax);
    serialRow->addWidget(serialLabel_);
    serialRow->addWidget(serial_, 1);
    layout->addLayout(serialRow);
    auto* exampleRow = new QHBoxLayout;
    exampleLabel_ = new QLabel(LangQText(sheet_label::kExample), this);
    example_ = new QLabel(this);
    exampleRow->addWidget(exampleLabel_);
    exampleRow->addWidget(example_, 1);
    layout->addLayout(exampleRow);
    thumbnail_ = new QCheckBox(LangQText(sheet_label::kThumbnail), this);
    layout->addWidget(thumbnail_);
    layout->addStretch();

    connect(browse, &QPushButton::clicked, this, [this] { ChooseDestination(); });
    // clicked fires only on user action, not on the setChecked in Load, so loading never shows the
    // not-saved notice.
    connect(saveImage_, &QCheckBox::clicked, this, [this](bool checked) { OnSaveImageClicked(checked); });
    // textEdited, unlike textChanged, is not emitted by setText, so the handlers' own setText
    // calls do not re-enter them.
    connect(prefix_, &QLineEdit::textEdited, this, [this](const QString& t) { OnPrefixEdited(t); });
    connect(serial_, &QLineEdit::textEdited, this, [this](const QString& t) { OnSerialEdited(t); });
    for (QButtonGroup* g : {prefixSuffix_, contents_, createFile_})
        connect(g, &QButtonGroup::idClicked, this, [this](int) {
            UpdateControls();
            UpdateExample();
        });
}

void CPropTrans::Load(const SheetValues& values)
{
    const TransferSettings& t = values.transfer;
    // imagesFolder_ is kept as the fallback for a rejected folder choice.
    imagesFolder_ = values.imagesFolder;
    // prvTransferFile_ has no control; it is carried from Load to Store unchanged.
    prvTransferFile_ = t.PrvTransferFile;
    saveImage_->setChecked(t.SaveImage != 0);
    thumbnail_->setChecked(t.Thumbnail != 0);
    CheckId(prefixSuffix_, t.PrefixSuffix);
    CheckId(contents_, t.Contents);
    CheckId(createFile_, t.CreateFile);
    prefixText_ = t.PrefixTEXT;
    // An empty stored serial number shows as 0, matching what the serial filter makes of an
    // emptied field.
    serialText_ = t.SerialNumber.empty() ? "0" : t.SerialNumber;
    prefix_->setText(QString::fromStdString(prefixText_));
    serial_->setText(QString::fromStdString(serialText_));
    destination_->setText(QString::fromStdString(t.TransferFile));
    UpdateControls();
    UpdateExample();
}

void CPropTrans::Store(SheetValues* values) const
{
    TransferSettings& t = values->transfer;
    t.SaveImage = saveImage_->isChecked() ? 1 : 0;
    t.Thumbnail = thumbnail_->isChecked() ? 1 : 0;
    t.PrefixSuffix = CheckedId(prefixSuffix_);
    t.Contents = CheckedId(contents_);
    t.CreateFile = CheckedId(createFile_);
    t.PrefixTEXT = prefixText_;
    t.SerialNumber = serialText_;
    t.TransferFile = destination_->text().toStdString();
    t.PrvTransferFile = prvTransferFile_;
}

void CPropTrans::SetDestination(const std::string& folder)
{
    destination_->setText(QString::fromStdString(folder));
}

void CPropTrans::ChooseDestination()
{
    // chooseFolder returns no value when the user cancels, which leaves the field as it was.
    std::optional<std::string> chosen = plat::chooseFolder(this, LangText(sheet_text::kDestinationTitle),
                                                           destination_->text().toStdString());
    if (!chosen)
        return;
    std::error_code ec;
    // An empty path, one longer than kPathMax, or one that is not an existing directory puts the
    // images folder in the field and tells the user. The error_code form of is_directory reports
    // failure instead of throwing.
    if (chosen->empty() || chosen->size() > static_cast<std::size_t>(kPathMax) ||
        !std::filesystem::is_directory(*chosen, ec)) {
        SetDestination(imagesFolder_);
        ShowSheetMessage(this, sheet_text::kFolderFallback, plat::MessageIcon::Exclamation, "Images");
        return;
    }
    SetDestination(*chosen);
}

void CPropTrans::OnPrefixEdited(const QString& text)
{
    // On refusal, the field gets back the last accepted text and the caret steps back by what was
    // added. For example, typing "-" at the end of "abc" puts the caret back from 4 to 3.
    // prefixText_ and the example stay unchanged.
    FieldFilter f = FilterPrefixText(prefixText_, text.toStdString());
    if (f.refused) {
        const int caret = prefix_->cursorPosition();
        prefix_->setText(QString::fromStdString(f.text));
        prefix_->setCursorPosition(std::max(caret - f.caretBack, 0));
        return;
    }
    prefixText_ = f.text;
    UpdateExample();
}

void CPropTrans::OnSerialEdited(const QString& text)
{
    // The caret is read before the filter runs because setText moves it to the end.
    const int caret = serial_->cursorPosition();
    FieldFilter f = FilterSerialNumber(serialText_, text.toStdString());
    serialText_ = f.text;
    // The field is rewritten only when the filter changed the text. On refusal the caret steps
    // back; otherwise it goes to the end, so typing 0042 leaves 42 with the caret after the 2.
    if (QString::fromStdString(f.text) != text) {
        serial_->setText(QString::fromStdString(f.text));
        serial_->setCursorPosition(f.refused ? std::max(caret - f.caretBack, 0) : serial_->text().size());
    }
    UpdateExample();
}

void CPropTrans::OnSaveImageClicked(bool checked)
{
    UpdateControls();
    UpdateExample();
    // The notice appears only when the box is unchecked.
    if (!checked)
        ShowSheetMessage(this, sheet_text::kNotSaved, plat::MessageIcon::Information);
}

void CPropTrans::UpdateControls()
{
    // With saving off, the three radio groups and the serial and example labels are disabled, and
    // both text fields become read-only. The prefix is also read-only while id 2 of prefixSuffix_
    // is checked.
    const uint32_t save = saveImage_->isChecked() ? 1 : 0;
    for (QButtonGroup* g : {prefixSuffix_, contents_, createFile_})
        EnableGroup(g, save != 0);
    serialLabel_->setEnabled(save != 0);
    exampleLabel_->setEnabled(save != 0);
    example_->setEnabled(save != 0);
    prefix_->setReadOnly(PrefixReadOnly(CheckedId(prefixSuffix_), save));
    serial_->setReadOnly(SerialReadOnly(save));
}

void CPropTrans::UpdateExample()
{
    // Uses the accepted texts rather than the field contents, so a refused edit never shows in the
    // example.
    example_->setText(QString::fromStdString(
        NameExample(prefixText_, CheckedId(prefixSuffix_), CheckedId(contents_), serialText_, sheetTime_)));
}

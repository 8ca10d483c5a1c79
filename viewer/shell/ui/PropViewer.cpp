/*
 * Builds the viewer page: a choice between two viewer radio buttons, path fields for a picture
 * program and a movie program, each with a browse button, and a thumbnail check box. Load and
 * Store map the stored ViewerSoft value onto radio ids 0 and 1. UpdateControls enables the
 * picture-program field and its button only while id 1 is checked; the movie field stays enabled
 * either way.
 */
#include "viewer/shell/ui/PropViewer.h"

#include "viewer/shell/ui/SheetLabels.h"
#include "viewer/shell/ui/UiText.h"

#include "platform/shell/FileChooser.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CPropViewer::CPropViewer(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    viewerSoft_ = new QButtonGroup(this);
    auto* builtIn = new QRadioButton(LangQText(sheet_label::kBuiltInViewer), this);
    auto* other = new QRadioButton(LangQText(sheet_label::kOtherViewer), this);
    // Ids 0 and 1 are the values stored as ViewerSoft.
    viewerSoft_->addButton(builtIn, 0);
    viewerSoft_->addButton(other, 1);
    grid->addWidget(builtIn, 0, 0, 1, 3);
    grid->addWidget(other, 1, 0, 1, 3);
    grid->addWidget(new QLabel(LangQText(sheet_label::kPictureProgram), this), 2, 0);
    static_ = new QLineEdit(this);
    static_->setMaxLength(kPathMax);
    grid->addWidget(static_, 2, 1);
    staticBrowse_ = new QPushButton(LangQText(sheet_label::kBrowse), this);
    grid->addWidget(staticBrowse_, 2, 2);
    grid->addWidget(new QLabel(LangQText(sheet_label::kMovieProgram), this), 3, 0);
    dinamic_ = new QLineEdit(this);
    dinamic_->setMaxLength(kPathMax);
    grid->addWidget(dinamic_, 3, 1);
    auto* movieBrowse = new QPushButton(LangQText(sheet_label::kBrowse), this);
    grid->addWidget(movieBrowse, 3, 2);
    createThumbnail_ = new QCheckBox(LangQText(sheet_label::kCreateThumbnail), this);
    grid->addWidget(createThumbnail_, 4, 0, 1, 3);
    grid->setRowStretch(5, 1);

    connect(viewerSoft_, &QButtonGroup::idClicked, this, [this](int) { UpdateControls(); });
    // Both browse buttons share ChooseProgram, which writes into the field it is given.
    connect(staticBrowse_, &QPushButton::clicked, this, [this] { ChooseProgram(static_); });
    connect(movieBrowse, &QPushButton::clicked, this, [this] { ChooseProgram(dinamic_); });
}

void CPropViewer::Load(const SheetValues& values)
{
    // Any stored value other than 1 selects button 0, so one button is always checked.
    viewerSoft_->button(values.viewer.ViewerSoft == 1 ? 1 : 0)->setChecked(true);
    dinamic_->setText(QString::fromStdString(values.viewer.DinamicSoft));
    static_->setText(QString::fromStdString(values.viewer.StaticSoft));
    createThumbnail_->setChecked(values.viewer.CreateThumbnail != 0);
    // setChecked does not emit idClicked, so the enabled state is refreshed here.
    UpdateControls();
}

void CPropViewer::Store(SheetValues* values) const
{
    // When no button is checked (id -1), 0 is stored.
    values->viewer.ViewerSoft = viewerSoft_->checkedId() == 1 ? 1 : 0;
    values->viewer.DinamicSoft = dinamic_->text().toStdString();
    values->viewer.StaticSoft = static_->text().toStdString();
    values->viewer.CreateThumbnail = createThumbnail_->isChecked() ? 1 : 0;
}

void CPropViewer::ChooseProgram(QLineEdit* target)
{
    std::optional<std::string> chosen =
        plat::chooseProgram(this, LangText(sheet_text::kViewerProgramTitle), target->text().toStdString());
    // Cancelling or an empty choice leaves the field unchanged.
    if (!chosen || chosen->empty())
        return;
    // A path longer than kPathMax is refused with a message naming it, and the field keeps its
    // text.
    if (chosen->size() > static_cast<std::size_t>(kPathMax)) {
        ShowSheetMessage(this, sheet_text::kPathTooLong, plat::MessageIcon::Exclamation, *chosen);
        return;
    }
    target->setText(QString::fromStdString(*chosen));
}

void CPropViewer::UpdateControls()
{
    const bool other = StaticViewerEnabled(viewerSoft_->checkedId() == 1 ? 1 : 0);
    static_->setEnabled(other);
    staticBrowse_->setEnabled(other);
}

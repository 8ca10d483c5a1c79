/*
 * Formats a removable drive through the platform's disk-service call and turns the outcome into
 * text in the program's language. InstallUdisksFormatter gives the card source a callback that
 * builds options whose confirm step shows FormatQuestion in an OK/Cancel box. The callback then
 * calls FormatRemovableMedium and shows FormatRefusal in a box when the result is not 0 and the
 * user did not decline. FormatRemovableMedium turns every result but Ok into -1, writes the
 * service's own error text to stderr, and fills *why through FormatRefusalReason.
 */
#include "viewer/sources/UdisksFormatter.h"

#include "platform/lang/ToolkitLanguage.h"
#include "platform/msg/MessageBox.h"
#include "viewer/shell/common/LanguageContext.h"
#include "viewer/shell/common/LangString.h"
#include "viewer/shell/common/TextFormat.h"
#include "viewer/sources/MassStrage.h"

#include <QLocale>
#include <QString>

#include <cctype>
#include <cstdio>

namespace {

// The user's texts about a format, from the language file.
constexpr uint32_t kTextCaption = 61702;
constexpr uint32_t kTextQuestion = 61703;        // drive letter, label, size
constexpr uint32_t kTextQuotedLabel = 61704;
constexpr uint32_t kTextNoLabel = 61705;
constexpr uint32_t kTextNotFormatted = 61706;    // drive letter, reason
constexpr uint32_t kTextBytes = 61707;           // then KB, MB, GB and TB
// Unit texts are read as kTextBytes + unit, so their ids must stay consecutive: unit 0 is bytes
// and unit 4 is terabytes, and kUnitCount bounds the index.
constexpr size_t kUnitCount = 5;

// Why a drive was not formatted, one text a reason, in the language of the sentence it goes into.
uint32_t ReasonTextId(plat::FormatResult result) {
    using R = plat::FormatResult;
    // Each result has its own text id except Ok, which shares the generic failure text with
    // Failed; the return after the switch covers any value outside the enumerators.
    switch (result) {
    case R::BadDrive: return 61712;
    case R::NoDrive: return 61713;
    case R::NotRemovable: return 61714;
    case R::NotADevice: return 61715;
    case R::SystemDisk: return 61716;
    case R::NoMedium: return 61717;
    case R::BadLabel: return 61718;
    case R::Cancelled: return 61719;
    case R::NoService: return 61720;
    case R::Refused: return 61721;
    case R::Busy: return 61722;
    case R::TimedOut: return 61723;
    case R::Ok:
    case R::Failed: return 61724;
    case R::NotMountedBack: return 61725;
    }
    return 61724;
}

// The decimal separator of the program's language ("8,0 Go" in French).
std::string DecimalPoint() {
    const int row = TheLanguage().LanguageIndex();
    // A language index outside the table falls back to a plain point.
    if (row < 0 || row >= kLanguageCount)
        return ".";
    const std::string locale = plat::lang::ToolkitLocaleOf(kLanguageTable[row].name);
    return QLocale(QString::fromStdString(locale)).decimalPoint().toStdString();
}

std::string SizeText(uint64_t bytes) {
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Divides by 1024 until the value is below 1024 or the unit is terabytes. For example,
    // 8589934592 bytes takes three divisions to reach 8.0 with unit 3, gigabytes, and under a
    // comma locale it becomes "8,0". Values of 1024 TB and more stay in terabytes.
    while (value >= 1024.0 && unit + 1 < kUnitCount) {
        value /= 1024.0;
        ++unit;
    }
    char number[32];
    // Below 1024 bytes the exact integer is printed, with no decimal part to localize.
    if (unit == 0)
        std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(number, sizeof number, "%.1f", value);
    std::string text = number;
    // Only the first '.' is replaced, and the "%.1f" output holds at most one.
    if (const size_t point = text.find('.'); point != std::string::npos)
        text.replace(point, 1, DecimalPoint());
    return FormatLang(LangText(kTextBytes + static_cast<uint32_t>(unit)), {text});
}

bool AskInBox(const plat::FormatTarget& target) {
    plat::MessageBoxRequest box;
    box.caption = LangText(kTextCaption);
    box.text = FormatQuestion(target);
    box.buttons = plat::MessageButtons::OkCancel;
    box.icon = plat::MessageIcon::Exclamation;
    box.defaultButton = 2;   // Cancel: nothing is erased by a stray Enter
    box.topmost = true;
    // Any answer other than OK, including closing the box, counts as declined.
    return plat::showMessageBox(box) == plat::kAnswerOk;
}

void TellInBox(const std::string& text) {
    plat::MessageBoxRequest box;
    box.caption = LangText(kTextCaption);
    box.text = text;
    box.icon = plat::MessageIcon::Exclamation;
    box.topmost = true;
    plat::showMessageBox(box);
}

}  // namespace

std::string FormatQuestion(const plat::FormatTarget& target) {
    const std::string label = target.currentLabel.empty() ? LangText(kTextNoLabel)
                                                          : FormatLang(LangText(kTextQuotedLabel), {target.currentLabel});
    return FormatLang(LangText(kTextQuestion),
                      {int64_t{static_cast<unsigned char>(target.letter)}, label, SizeText(target.sizeBytes)});
}

std::string FormatRefusalReason(plat::FormatResult result) {
    const std::string text = LangText(ReasonTextId(result));
    // When the language file has no text for the reason, the platform's own name for the result is
    // used.
    return text.empty() ? plat::formatResultName(result) : text;
}

std::string FormatRefusal(char letter, const std::string& why) {
    return FormatLang(LangText(kTextNotFormatted), {int64_t{static_cast<unsigned char>(letter)}, why});
}

int32_t FormatRemovableMedium(char letter, std::string* why, plat::FormatOptions options) {
    std::string error;
    const plat::FormatResult r = plat::formatRemovableMedium(letter, "", options, &error);
    if (r == plat::FormatResult::Ok)
        return 0;
    // The user is told the reason in the program's language; the disk service's own
    // words (English, technical) go to the log.
    if (!error.empty())
        std::fprintf(stderr, "Lumora: drive %c: not formatted: %s\n", letter, error.c_str());
    // When why is null the reason is dropped, but the stderr line is still written whenever the
    // service gave an error text.
    if (why)
        *why = FormatRefusalReason(r);
    return -1;
}

void InstallUdisksFormatter() {
    CMassStrage::SetDriveFormatter([](char letter) {
        plat::FormatOptions options;
        // asked tells a declined question apart from a refusal made before any question, when
        // confirm was never called.
        bool asked = false, declined = false;
        options.confirm = [&](const plat::FormatTarget& target) {
            asked = true;
            declined = !AskInBox(target);
            return !declined;
        };
        std::string why;
        const int32_t r = FormatRemovableMedium(letter, &why, std::move(options));
        // A declined question needs no answer; a refusal or failure is told.
        if (r != 0 && !(asked && declined))
            TellInBox(FormatRefusal(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), why));
        return r;
    });
}

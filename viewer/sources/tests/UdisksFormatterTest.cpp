#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/DriveMap.h"
#include "platform/msg/MessageBox.h"
#include "viewer/shell/common/LanguageContext.h"
#include "viewer/sources/MassStrage.h"
#include "viewer/sources/UdisksFormatter.h"
#include "viewer/sources/tests/CardFixture.h"

namespace {

// The texts come from the language file the user chose.
void UseLanguage(const char* name) { ASSERT_TRUE(TheLanguage().Bind("LumoraLang", FindLanguageRow(name))); }

// Only removable devices are formatted: a folder made a drive by hand, a fixed
// drive and a missing drive are refused before anything is asked of udisks, and
// the card source reports the refusal as a failed format.
TEST(UdisksFormatter, RefusesWhatIsNotARemovableDevice) {
    CardFixture card;  // E: is a folder
    std::string why;
    EXPECT_EQ(FormatRemovableMedium('E', &why), -1);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(FormatRemovableMedium('C', &why), -1);
    EXPECT_EQ(FormatRemovableMedium('Q', &why), -1);
    InstallUdisksFormatter();
    CMassStrage source;
    EXPECT_EQ(source.FormatDrive(4), -102);
    EXPECT_TRUE(std::filesystem::exists(card.card() / "Vorel001.dsc"));
    CMassStrage::SetDriveFormatter({});
}

// The program's formatter tells the user why a drive was not formatted, and a
// folder card is never asked about (it is refused before any question).
TEST(UdisksFormatter, RefusalIsToldAndNothingIsAsked) {
    static int argc = 1;
    static char name[] = "sources_udisks_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);   // the boxes' thread
    UseLanguage("USA");
    CardFixture card;
    std::vector<plat::MessageBoxRequest> boxes;
    plat::setMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
        boxes.push_back(r);
        return plat::kAnswerOk;
    });
    InstallUdisksFormatter();
    CMassStrage source;
    EXPECT_EQ(source.FormatDrive(4), -102);
    CMassStrage::SetDriveFormatter({});
    plat::setMessageBoxResponder({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].buttons, plat::MessageButtons::Ok);
    EXPECT_EQ(boxes[0].caption, "Format");
    EXPECT_EQ(boxes[0].text.rfind("Drive E: was not formatted: ", 0), 0u) << boxes[0].text;
    EXPECT_TRUE(std::filesystem::exists(card.card() / "Vorel001.dsc"));
}

// The question and the refusal are in the user's language, with the drive,
// label, size (with the language's decimal separator) and reason in their
// places; the reason of a refusal is in the user's language too.
TEST(UdisksFormatter, QuestionAndRefusalAreInTheUsersLanguage) {
    plat::FormatTarget holiday;
    holiday.letter = 'F';
    holiday.currentLabel = "HOLIDAY";
    holiday.sizeBytes = 8ull << 30;
    plat::FormatTarget unnamed;
    unnamed.letter = 'G';
    unnamed.sizeBytes = 512;
    struct Case {
        const char* language;
        const char* question;     // of the labelled 8 GB medium in F:
        const char* unnamedPart;  // of the unnamed 512-byte medium in G:
        const char* refusal;
        const char* folderRefusal;  // of a drive that is a folder
    };
    const Case cases[] = {
        {"USA", "Format the medium in drive F:?\n\nLabel: \"HOLIDAY\"\nSize: 8.0 GB\n\nEverything on it will be erased.",
         "Label: (no label)\nSize: 512 bytes", "Drive E: was not formatted: it is busy.",
         "Drive E: was not formatted: the drive is a folder, not a device."},
        {"FRN", "Formater le support du lecteur F: ?\n\nNom : \"HOLIDAY\"\nTaille : 8,0 Go\n\nTout son contenu sera effacé.",
         "Nom : (sans nom)\nTaille : 512 octets", "Le lecteur E: n'a pas été formaté : it is busy.",
         "Le lecteur E: n'a pas été formaté : le lecteur est un dossier, pas un périphérique."},
        {"GER", "Den Datenträger in Laufwerk F: formatieren?\n\nName: \"HOLIDAY\"\nGröße: 8,0 GB\n\nAlles darauf wird gelöscht.",
         "Name: (ohne Namen)\nGröße: 512 Byte", "Laufwerk E: wurde nicht formatiert: it is busy.",
         "Laufwerk E: wurde nicht formatiert: das Laufwerk ist ein Ordner, kein Gerät."},
        {"SPN", "¿Formatear el medio de la unidad F:?\n\nEtiqueta: \"HOLIDAY\"\nTamaño: 8,0 GB\n\nSe borrará todo su contenido.",
         "Etiqueta: (sin etiqueta)\nTamaño: 512 bytes", "La unidad E: no se formateó: it is busy.",
         "La unidad E: no se formateó: la unidad es una carpeta, no un dispositivo."},
        {"JPN", "ドライブ F: のメディアをフォーマットしますか？\n\nラベル: 「HOLIDAY」\nサイズ: 8.0 GB\n\nメディアの内容はすべて消去されます。",
         "ラベル: (ラベルなし)\nサイズ: 512 バイト", "ドライブ E: はフォーマットされませんでした: it is busy。",
         "ドライブ E: はフォーマットされませんでした: ドライブはフォルダーで、デバイスではありません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        UseLanguage(c.language);
        EXPECT_EQ(FormatQuestion(holiday), c.question);
        const std::string question = FormatQuestion(unnamed);
        EXPECT_NE(question.find(c.unnamedPart), std::string::npos) << question;
        EXPECT_NE(question.find("G:"), std::string::npos) << question;
        EXPECT_EQ(FormatRefusal('E', "it is busy"), c.refusal);
        EXPECT_EQ(FormatRefusal('E', FormatRefusalReason(plat::FormatResult::NotADevice)), c.folderRefusal);
        // Every reason has its text in every language.
        for (int r = 1; r <= static_cast<int>(plat::FormatResult::NotMountedBack); ++r) {
            const auto result = static_cast<plat::FormatResult>(r);
            const std::string reason = FormatRefusalReason(result);
            EXPECT_EQ(reason == plat::formatResultName(result), std::string(c.language) == "USA") << reason;
        }
    }
    UseLanguage("USA");
}

}  // namespace

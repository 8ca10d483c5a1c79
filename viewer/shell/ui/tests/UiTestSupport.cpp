/*
 * Test support for the shell's UI tests: a single process-wide QApplication made on first use, and
 * a fixture that binds a small language table before each test and unbinds it afterwards. SetUp
 * first makes sure the application exists. It then parses an inline language source into tables
 * and binds a library built from them under language 0x0409. TearDown releases that binding, so
 * the next test starts without one.
 */
#include "viewer/shell/ui/tests/UiTestSupport.h"

#include "viewer/shell/common/LanguageContext.h"

#include "platform/lang/LangSource.h"

#include <QApplication>

QApplication& TestApp()
{
    // argc, the name buffer and argv are static because QApplication keeps references to them for
    // its whole life. The writable char array avoids passing a string literal as char*.
    static int argc = 1;
    static char name[] = "lumora_shell_ui_tests";
    static char* argv[] = {name, nullptr};
    // The application is made on the heap and never deleted, so it is built once however many
    // fixtures call TestApp, and it lives until the process exits.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void LangFixture::SetUp()
{
    TestApp();
    const std::string source = "language 0x0409\n"
                               "62201 \"DejaVu Sans\"\n"
                               "62202 \"11\"\n"
                               "62203 \"Quillbase\"\n"
                               "62204 \"QuillbaseLite\"\n"
                               "62205 \"QuillbaseViewer\"\n"
                               "61650 \"The file \\\"%s\\\" exists.\"\n"
                               "61652 \"The file \\\"%s\\\" is read-only.\"\n"
                               "61653 \"Some pictures did not fit.\"\n"
                               "61699 \"The path \\\"%s\\\" is too long to be kept.\"\n"
                               "62222 \"Saving pictures\"\n"
                               "62224 \"Overwrite\"\n"
                               "62228 \"Cancel\"\n"
                               "62230 \"Print\"\n"
                               "62231 \"OK\"\n"
                               "62232 \"Shrink to fit\"\n"
                               "62240 \"%d pictures remaining\"\n"
                               "62241 \"Stop\"\n"
                               "62246 \"File exists\"\n"
                               "62702 \"Start-up\"\n"
                               "62703 \"Transfer\"\n"
                               "62704 \"Catalog\"\n"
                               "62705 \"File information\"\n"
                               "62706 \"Viewer\"\n"
                               "62901 \"DejaVu Sans\"\n"
                               "62902 \"10\"\n"
                               "62903 \"24\"\n"
                               "62904 \"240\"\n"
                               "62905 \"24\"\n"
                               "62906 \"260\"\n";
    plat::lang::LanguageTables tables;
    std::string error;
    // Because ASSERT_TRUE is inside SetUp, a parse failure ends the fixture with the parser's
    // error message, and Bind is never reached.
    ASSERT_TRUE(plat::lang::ParseLangSource(source, "ui-fixture", &tables, &error)) << error;
    TheLanguage().Bind(std::make_unique<plat::lang::LanguageLibrary>(tables), 0x0409);
}

void LangFixture::TearDown()
{
    // This pairs with the Bind in SetUp, so no test sees a language left bound by an earlier one.
    TheLanguage().Unbind();
}

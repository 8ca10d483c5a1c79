#include "viewer/transfer/ui/tests/UiTestSupport.h"

#include "viewer/shell/common/LanguageContext.h"

#include <QApplication>

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "transfer_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

void BindTestLanguage() {
    // The installed English texts themselves, not a copy: a copy kept the
    // selection choices' old names after the choices were renamed for the
    // pictures they take.
    ASSERT_TRUE(TheLanguage().Bind("LumoraLang", FindLanguageRow("USA"))) << "no English language file";
}

void UnbindTestLanguage() { TheLanguage().Unbind(); }

void ServeEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

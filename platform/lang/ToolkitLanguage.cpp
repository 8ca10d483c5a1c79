#include "platform/lang/ToolkitLanguage.h"

#include "platform/fs/CardPath.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QThread>
#include <QTranslator>

namespace plat::lang {

namespace {

// The catalog in force, owned by the application object.
QPointer<QTranslator> g_inForce;

bool useOnAppThread(const std::string& locale)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (g_inForce) {
        QCoreApplication::removeTranslator(g_inForce);
        delete g_inForce.data();
    }
    if (locale.empty() || locale == "en")
        return !locale.empty();
    auto* translator = new QTranslator(app);
    // qtbase carries the standard buttons and dialogs; the "qt" catalog is the
    // umbrella that also pulls in the other modules' texts where installed.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString name = QString::fromStdString(locale);
    if (!translator->load("qt_" + name, folder) && !translator->load("qtbase_" + name, folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    g_inForce = translator;
    return true;
}

}  // namespace

std::string ToolkitLocaleOf(const std::string& language)
{
    struct Row {
        const char* name;
        const char* locale;
    };
    static constexpr Row kRows[] = {{"JPN", "ja"}, {"USA", "en"}, {"FRN", "fr"}, {"GER", "de"}, {"SPN", "es"}};
    for (const Row& r : kRows)
        if (plat::equalsIgnoreAsciiCase(language, r.name))
            return r.locale;
    return {};
}

bool UseToolkitLanguage(const std::string& language)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const std::string locale = ToolkitLocaleOf(language);
    if (QThread::currentThread() == app->thread())
        return useOnAppThread(locale);
    // Translators belong to the application's thread.
    QMetaObject::invokeMethod(app, [locale] { useOnAppThread(locale); }, Qt::QueuedConnection);
    return !locale.empty();
}

}  // namespace plat::lang

#include "platform/shell/FileDragData.h"

#include <QGuiApplication>
#include <QUrl>

namespace plat {

namespace {
const QString kUriList = QStringLiteral("text/uri-list");
}

QList<QUrl> fileUrlsOf(const std::vector<std::filesystem::path>& paths) {
    QList<QUrl> urls;
    for (const std::filesystem::path& p : paths) {
        if (p.is_absolute()) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p.lexically_normal().string())));
    }
    return urls;
}

FileDragData::FileDragData(std::vector<std::filesystem::path> paths) : paths_(std::move(paths)) {}

FileDragData::FileDragData(Provider provider) : provider_(std::move(provider)) {}

const std::vector<std::filesystem::path>& FileDragData::paths() const {
    static const std::vector<std::filesystem::path> kNone;
    if (!paths_) {
        // The provider may run an event loop of its own (a wait dialog) in which
        // the target asks again: that request is given nothing, not a second copy.
        if (providing_) return kNone;
        providing_ = true;
        const Provider provider = std::move(provider_);
        provider_ = nullptr;
        paths_ = provider ? provider() : std::vector<std::filesystem::path>{};
        providing_ = false;
    }
    return *paths_;
}

bool FileDragData::hasFormat(const QString& mimeType) const { return mimeType == kUriList; }

QStringList FileDragData::formats() const { return {kUriList}; }

QVariant FileDragData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != kUriList) return {};
    // A target that reads while the pictures are still carried over it gets
    // nothing: the files are made only for a drop, once the button is up. (The
    // toolkit's own button state is not kept up to date during an X11 drag, so
    // the drag itself says when it is under way.)
    if (carried_ || (QGuiApplication::mouseButtons() & Qt::LeftButton)) return {};
    const QList<QUrl> urls = fileUrlsOf(paths());
    if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString) {
        QByteArray text;
        for (const QUrl& u : urls) text += u.toEncoded() + "\r\n";
        return type.id() == QMetaType::QString ? QVariant(QString::fromUtf8(text)) : QVariant(text);
    }
    QList<QVariant> list;
    for (const QUrl& u : urls) list.push_back(u);
    return list;
}

}  // namespace plat

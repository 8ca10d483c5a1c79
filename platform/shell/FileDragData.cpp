#include "platform/shell/FileDragData.h"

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

std::vector<std::filesystem::path> FileDragData::paths() const { return provider_ ? provider_() : paths_; }

bool FileDragData::hasFormat(const QString& mimeType) const { return mimeType == kUriList; }

QStringList FileDragData::formats() const { return {kUriList}; }

QVariant FileDragData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != kUriList) return {};
    // File managers on X11 read the list while the files are carried over them
    // and take that list at the drop, so it is answered at every request.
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

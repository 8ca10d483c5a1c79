#pragma once
// The data of a drag of pictures out to other programs: their files as file
// URLs (text/uri-list), as file managers and editors take them. The list is
// given at once, or asked of a provider at every request of a drop target (the
// provider answers at once from what it knows; it never waits for files).
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <vector>

namespace plat {

class FileDragData : public QMimeData {
public:
    using Provider = std::function<std::vector<std::filesystem::path>()>;

    explicit FileDragData(std::vector<std::filesystem::path> paths);
    explicit FileDragData(Provider provider);

    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::vector<std::filesystem::path> paths() const;

    Provider provider_;
    std::vector<std::filesystem::path> paths_;
};

// File URLs of absolute paths; relative paths are left out.
QList<QUrl> fileUrlsOf(const std::vector<std::filesystem::path>& paths);

}  // namespace plat

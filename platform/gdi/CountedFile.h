#pragma once
// A file written through the toolkit's device interface that remembers every
// write that did not go whole. Qt's PDF writer ignores what its device's write
// returns, and QFile's error state is cleared by the next write, so a disk that
// fills part-way would leave a cut-off document that looks finished. Here a
// single short or failed write fails the file for good (later writes are
// refused), and finish() also checks that the disk holds every byte counted.
#include <QIODevice>

#include <cstdint>
#include <string>

namespace plat::gdi {

class CountedFile final : public QIODevice {
public:
    explicit CountedFile(std::string path);
    ~CountedFile() override;
    CountedFile(const CountedFile&) = delete;
    CountedFile& operator=(const CountedFile&) = delete;

    // Creates or empties the file and opens it for writing only.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return true; }

    bool failed() const { return failed_; }
    int64_t written() const { return written_; }
    // Writes what is held, puts it on the disk and closes the file; false when
    // any write failed or the file on the disk is not as long as what was written.
    bool finish();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool writeHeld();
    bool writeAll(const char* data, size_t size);

    std::string path_;
    int fd_ = -1;
    bool failed_ = false;
    int64_t written_ = 0;   // bytes the disk took
    std::string held_;      // small writes gathered before they go to the disk
};

}  // namespace plat::gdi

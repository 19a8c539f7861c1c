#pragma once
// Helpers shared by the fuzz targets: a private drive for targets that work
// on files, the checks that end a run on a broken property, and the splitting
// of one input into several parts.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// Reports a broken property and aborts, so that libFuzzer records the input
// and the replay run fails.
[[noreturn]] void fail(const char* file, int line, const char* what, const QString& detail);

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                \
    } while (false)

// A temporary folder mapped as drive M: of a temporary prefix (no other
// drive is mapped), made once per process and removed at its exit. Each
// input starts from an empty drive: call reset() first. The program folder
// is set to M:\bin\, which stays missing unless a target makes it.
class Drive {
public:
    static Drive& get();
    // Empties the drive's folder.
    void reset();
    // Writes a file below the drive's root (folders made as needed);
    // `relative` uses '/' or '\'.
    void write(const QString& relative, const QByteArray& content);
    QByteArray read(const QString& relative, bool* exists = nullptr) const;
    QString host(const QString& relative) const; // host path below the root
    QString dos(const QString& relative) const;  // "M:\..." path
    QString prefix() const;

private:
    Drive();
    QString root_;
};

// A whole file by host path, with plain system calls. writeHostFile is false
// when the file cannot be written (e.g. its folder is missing).
bool writeHostFile(const QString& path, const QByteArray& content);
QByteArray readHostFile(const QString& path, bool* exists = nullptr);

// The first line where two texts differ, with its neighbours, for reports.
QString firstDifference(const QStringList& a, const QStringList& b);

// The parts of an input separated by `separator` (at most `maxParts`; the
// last part keeps the rest).
QList<QByteArray> splitInput(const std::uint8_t* data, std::size_t size,
                             const QByteArray& separator, int maxParts);

} // namespace fuzz

// Runs a fuzz target's entry function once on each file given, and on each
// file of each folder given (sorted by name), without libFuzzer: the ordinary
// test run replays the seed corpora and every crash input this way. A broken
// property aborts; a sanitizer report fails the run.

#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        QStringList files;
        if (QFileInfo(arg).isDir()) {
            const QDir dir(arg);
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
                files << dir.filePath(name);
        } else if (QFileInfo(arg).isFile()) {
            files << arg;
        }
        for (const QString& path : std::as_const(files)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 2;
            }
            const QByteArray input = f.readAll();
            std::fprintf(stderr, "replaying %s\n", QFile::encodeName(path).constData());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                   static_cast<std::size_t>(input.size()));
            ++count;
        }
    }
    std::fprintf(stderr, "%d inputs replayed\n", count);
    return 0;
}

#pragma once

// Reads the shipped MAC vendor table (assets/oui/oui.tsv.gz: gzip, then strict UTF-8, then
// MacVendorDb::fromTsv) once per run and keeps it. Callers that ask while a read is under way share
// that one read; a failed read is forgotten, so the next caller tries again.
//
// The asset reader is a seam: tests hand in their own (setReader), the program uses the data file
// beside the executable (<bin>/../share/quillorbit/assets/oui/oui.tsv.gz, or under $QO_DATA_DIR).
// Everything runs on the UI thread.

#include "utils/tools/mac_vendor_db.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// The table could not be read, unpacked or decoded.
class MacVendorLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MacVendorAssetLoader {
public:
    using Table = std::shared_ptr<const MacVendorDb>;
    // Yields the bytes of the compressed data file; throws when it cannot be read.
    using Reader = std::function<QCoro::Task<QByteArray>()>;

    static QCoro::Task<Table> load();
    // The table loaded in this run, or none.
    static Table loaded();

    // Replaces the asset reader and forgets any loaded table (tests).
    static void setReader(Reader reader);
    // Back to the shipped data file, nothing loaded.
    static void reset();

    // Where the program's data files are: $QO_DATA_DIR, else <bin>/../share/quillorbit.
    static QString dataDir();
    static QString assetPath();
    // Unpacks a gzip stream; throws MacVendorLoadError for a damaged or truncated one.
    static QByteArray gunzip(const QByteArray &compressed);
};

}  // namespace qo

#include "services/network_tools/mac_vendor_asset_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QStringDecoder>

#include <qcoro/qcorotask.h>

#include <zlib.h>

#include <coroutine>
#include <exception>
#include <vector>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

// One read in progress, awaited by every caller that asked meanwhile.
struct PendingLoad {
    bool done = false;
    MacVendorAssetLoader::Table table;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<PendingLoad> pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> h) { pending->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    void finish() {
        done = true;
        // Resumed from the event loop, so no waiter runs inside the reading coroutine.
        for (auto h : std::exchange(waiters, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }
};

struct LoaderState {
    MacVendorAssetLoader::Table table;
    std::shared_ptr<PendingLoad> pending;
    MacVendorAssetLoader::Reader reader;
    // Bumped by reset(): a read started before it does not store its table.
    quint64 generation = 0;
};

LoaderState &state() {
    static LoaderState s;
    return s;
}

QCoro::Task<QByteArray> readAssetFile() {
    QFile file(MacVendorAssetLoader::assetPath());
    if (!file.open(QIODevice::ReadOnly)) {
        throw MacVendorLoadError((u"cannot read "_s + file.fileName() + u": "_s + file.errorString()).toStdString());
    }
    co_return file.readAll();
}

QCoro::Task<void> runLoad(std::shared_ptr<PendingLoad> pending, MacVendorAssetLoader::Reader reader,
                          quint64 generation) {
    try {
        const QByteArray compressed = co_await reader();
        const QByteArray raw = MacVendorAssetLoader::gunzip(compressed);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(raw);
        if (decoder.hasError()) throw MacVendorLoadError("the MAC vendor table is not valid UTF-8");
        pending->table = std::make_shared<const MacVendorDb>(MacVendorDb::fromTsv(text));
    } catch (...) {
        pending->error = std::current_exception();
    }
    LoaderState &s = state();
    if (s.generation == generation) {
        if (pending->table) s.table = pending->table;
        if (s.pending == pending) s.pending.reset();
    }
    pending->finish();
}

}  // namespace

QByteArray MacVendorAssetLoader::gunzip(const QByteArray &compressed) {
    z_stream zs{};
    // 16 + MAX_WBITS: a gzip header and trailer, not a bare zlib stream.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw MacVendorLoadError("cannot start gzip decoding");
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    zs.avail_in = uInt(compressed.size());
    QByteArray out;
    char buffer[64 * 1024];
    int rc = Z_OK;
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // input ended mid-stream
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) throw MacVendorLoadError("the MAC vendor table is not a complete gzip stream");
    return out;
}

QString MacVendorAssetLoader::dataDir() {
    const QString overridden = qEnvironmentVariable("QO_DATA_DIR");
    if (!overridden.isEmpty()) return overridden;
    return QDir(QCoreApplication::applicationDirPath() + u"/../share/quillorbit"_s).absolutePath();
}

QString MacVendorAssetLoader::assetPath() { return dataDir() + u"/assets/oui/oui.tsv.gz"_s; }

MacVendorAssetLoader::Table MacVendorAssetLoader::loaded() { return state().table; }

void MacVendorAssetLoader::setReader(Reader reader) {
    LoaderState &s = state();
    s.reader = std::move(reader);
    s.table.reset();
    s.pending.reset();
    ++s.generation;
}

void MacVendorAssetLoader::reset() { setReader({}); }

QCoro::Task<MacVendorAssetLoader::Table> MacVendorAssetLoader::load() {
    LoaderState &s = state();
    // Copies throughout: QCoro's return_value moves from whatever it is given, members included.
    if (s.table) {
        Table kept = s.table;
        co_return kept;
    }
    std::shared_ptr<PendingLoad> pending = s.pending;
    if (!pending) {
        pending = std::make_shared<PendingLoad>();
        s.pending = pending;
        Reader reader = s.reader ? s.reader : Reader(&readAssetFile);
        runLoad(pending, std::move(reader), s.generation);
    }
    PendingLoad::Awaiter awaiter{pending};
    co_await awaiter;
    if (pending->error) std::rethrow_exception(pending->error);
    Table table = pending->table;
    co_return table;
}

}  // namespace qo

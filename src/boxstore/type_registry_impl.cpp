#include "boxstore/type_registry_impl.h"

#include "boxstore/binary_reader_impl.h"
#include "boxstore/binary_writer_impl.h"
#include "boxstore/ledra_error.h"

namespace qo {

namespace {

// The range of date-times that files may hold: 100,000,000 days either side of the epoch.
constexpr qint64 kMaxMilliseconds = 8'640'000'000'000'000LL;

// The date-time of milliseconds read from a file, refused when out of range.
DateTime storedDateTime(qint64 ms, bool utc) {
    if (ms > kMaxMilliseconds || ms < -kMaxMilliseconds) {
        throw BoxFormatError(QStringLiteral("A stored date-time is out of range: %1 ms.").arg(ms));
    }
    return DateTime::fromMillisecondsSinceEpoch(ms, utc);
}

}  // namespace

void TypeRegistryImpl::registerAdapter(std::shared_ptr<const TypeAdapter> adapter) {
    const int id = adapter->typeId();
    ResolvedAdapter resolved{std::move(adapter), id};
    if (id >= 0 && id < 256 && m_byId[static_cast<size_t>(id)] >= 0) {
        m_adapters[static_cast<size_t>(m_byId[static_cast<size_t>(id)])] = std::move(resolved);
        return;
    }
    m_adapters.push_back(std::move(resolved));
    if (id >= 0 && id < 256) m_byId[static_cast<size_t>(id)] = static_cast<int>(m_adapters.size() - 1);
}

const ResolvedAdapter *TypeRegistryImpl::findAdapterForTypeId(int typeId) const {
    if (typeId < 0 || typeId >= 256) return nullptr;
    const int i = m_byId[static_cast<size_t>(typeId)];
    return i < 0 ? nullptr : &m_adapters[static_cast<size_t>(i)];
}

const ResolvedAdapter *TypeRegistryImpl::findAdapterForValue(const BoxValue &value) const {
    for (const ResolvedAdapter &r : m_adapters) {
        if (r.adapter->matchesExactly(value)) return &r;
    }
    for (const ResolvedAdapter &r : m_adapters) {
        if (r.adapter->accepts(value)) return &r;
    }
    return nullptr;
}

std::unique_ptr<TypeRegistryImpl> TypeRegistryImpl::withBuiltInAdapters() {
    auto registry = std::make_unique<TypeRegistryImpl>();
    registry->registerAdapter(std::make_shared<DateTimeWithTimezoneAdapter>());
    registry->registerAdapter(std::make_shared<DateTimeAdapter>());
    registry->registerAdapter(std::make_shared<BigIntAdapter>());
    return registry;
}

BoxValue DateTimeWithTimezoneAdapter::read(BinaryReaderImpl &reader) const {
    const qint64 ms = reader.readInt();
    const bool utc = reader.readByte() == 1;
    return storedDateTime(ms, utc);
}

void DateTimeWithTimezoneAdapter::write(BinaryWriterImpl &writer, const BoxValue &value) const {
    const DateTime dt = *value.toDateTime();
    writer.writeInt(dt.millisecondsSinceEpoch());
    writer.writeByte(dt.isUtc() ? 1 : 0);
}

BoxValue DateTimeAdapter::read(BinaryReaderImpl &reader) const {
    return DateTimeWithoutTZ(storedDateTime(reader.readInt(), false));
}

void DateTimeAdapter::write(BinaryWriterImpl &writer, const BoxValue &value) const {
    writer.writeInt(value.toDateTimeWithoutTZ()->dateTime().millisecondsSinceEpoch());
}

BoxValue BigIntAdapter::read(BinaryReaderImpl &reader) const {
    const qsizetype n = reader.readByte();
    const QString text = reader.readString(n);
    auto value = BigInteger::parse(text);
    if (!value) throw BoxFormatError(QStringLiteral("A stored big integer is not a decimal number: %1").arg(text));
    return *value;
}

void BigIntAdapter::write(BinaryWriterImpl &writer, const BoxValue &value) const {
    const QString text = value.toBigInt()->toString();
    if (text.size() > 255) {
        throw LedraError(QStringLiteral("Big integers must have at most 255 characters, not %1.").arg(text.size()));
    }
    writer.writeByte(static_cast<quint8>(text.size()));
    writer.writeString(text, false);
}

}  // namespace qo

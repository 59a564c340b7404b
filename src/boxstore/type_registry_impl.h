#pragma once

#include "boxstore/box_value.h"

#include <array>
#include <memory>
#include <vector>

namespace qo {

class BinaryReaderImpl;
class BinaryWriterImpl;

// Encodes one kind of value under its own type byte (16 and up).
class TypeAdapter {
public:
    virtual ~TypeAdapter() = default;
    virtual int typeId() const = 0;
    // The value is exactly of this adapter's type.
    virtual bool matchesExactly(const BoxValue &value) const = 0;
    // The value is of this adapter's type or of a type derived from it.
    virtual bool accepts(const BoxValue &value) const { return matchesExactly(value); }
    virtual BoxValue read(BinaryReaderImpl &reader) const = 0;
    virtual void write(BinaryWriterImpl &writer, const BoxValue &value) const = 0;
};

struct ResolvedAdapter {
    std::shared_ptr<const TypeAdapter> adapter;
    int typeId = 0;
};

// The adapters by type id, in registration order.
class TypeRegistryImpl {
public:
    // Stores the adapter under its own type id; a later registration of the id replaces the earlier.
    void registerAdapter(std::shared_ptr<const TypeAdapter> adapter);
    const ResolvedAdapter *findAdapterForTypeId(int typeId) const;
    // The first adapter whose type is exactly the value's, else the first that accepts it.
    const ResolvedAdapter *findAdapterForValue(const BoxValue &value) const;

    // The engine's registry: date-time with zone flag (18), date-time without it (16), big integer (17).
    static std::unique_ptr<TypeRegistryImpl> withBuiltInAdapters();

private:
    std::vector<ResolvedAdapter> m_adapters;
    std::array<int, 256> m_byId = [] {
        std::array<int, 256> a{};
        a.fill(-1);
        return a;
    }();
};

// Writes a DateTime with its UTC flag: milliseconds as a double, then 1 (UTC) or 0 (local).
class DateTimeWithTimezoneAdapter : public TypeAdapter {
public:
    int typeId() const override { return 18; }
    bool matchesExactly(const BoxValue &value) const override { return value.isDateTime(); }
    bool accepts(const BoxValue &value) const override { return value.isDateTime() || value.isDateTimeWithoutTZ(); }
    BoxValue read(BinaryReaderImpl &reader) const override;
    void write(BinaryWriterImpl &writer, const BoxValue &value) const override;
};

// Writes a DateTimeWithoutTZ as milliseconds; it reads back as local time.
class DateTimeAdapter : public TypeAdapter {
public:
    int typeId() const override { return 16; }
    bool matchesExactly(const BoxValue &value) const override { return value.isDateTimeWithoutTZ(); }
    BoxValue read(BinaryReaderImpl &reader) const override;
    void write(BinaryWriterImpl &writer, const BoxValue &value) const override;
};

// Writes a big integer as a one-byte length and its decimal text.
class BigIntAdapter : public TypeAdapter {
public:
    int typeId() const override { return 17; }
    bool matchesExactly(const BoxValue &value) const override { return value.isBigInt(); }
    BoxValue read(BinaryReaderImpl &reader) const override;
    void write(BinaryWriterImpl &writer, const BoxValue &value) const override;
};

}  // namespace qo

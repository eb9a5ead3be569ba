/*
 * Compares names, sizes vertex layouts and looks up extended data for the in-memory model. The
 * typed getters all go through Find and then check the entry's type, and the numeric ones the
 * element range too, so a miss yields zero or an empty view instead of an error.
 */
#include "platform/model/mdlTypes.h"

namespace plat {

bool MdlNameEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Folding by hand touches only A to Z, so the result does not depend on the locale and
        // bytes above 127 must match exactly.
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

uint32_t MdlMemberSize(const MdlVertexMember& member)
{
    switch (member.type) {
    case MdlMemberType::Real32: return 4 * member.width;
    case MdlMemberType::Int16: return 2 * member.width;
    case MdlMemberType::UInt8:
    case MdlMemberType::NormalUInt8: return member.width;
    }
    return 0;
}

// Members are packed without padding: three Real32, four NormalUInt8 and two Int16 give 12 + 4 + 4
// = 20 bytes.
uint32_t MdlLayoutSize(const std::vector<MdlVertexMember>& layout)
{
    uint32_t size = 0;
    for (const MdlVertexMember& member : layout)
        size += MdlMemberSize(member);
    return size;
}

const MdlExtendedValue* MdlExtendedData::Find(std::string_view name) const
{
    // The first match wins when names repeat. The result points into values, so changing that
    // vector can invalidate it.
    for (const MdlExtendedValue& value : values)
        if (MdlNameEquals(value.name, name))
            return &value;
    return nullptr;
}

int32_t MdlExtendedData::GetInt(std::string_view name, size_t element) const
{
    const MdlExtendedValue* value = Find(name);
    if (!value || value->type != MdlValueType::Int32 || element >= value->ints.size())
        return 0;
    return value->ints[element];
}

float MdlExtendedData::GetReal(std::string_view name, size_t element) const
{
    const MdlExtendedValue* value = Find(name);
    if (!value || value->type != MdlValueType::Real32 || element >= value->reals.size())
        return 0;
    return value->reals[element];
}

std::string_view MdlExtendedData::GetString(std::string_view name) const
{
    const MdlExtendedValue* value = Find(name);
    if (!value || value->type != MdlValueType::String)
        return {};
    return value->text;
}

} // namespace plat

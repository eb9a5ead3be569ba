// The reader of entity description files: elements become description records wherever they
// stand, by the context flags of the state, mesh-description and lod elements around them.
#include "KGE/obj/entities/objEntityXml.h"

#include "KSL/core/crDebug.h"
#include "KSL/data/crXmlParser.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/math/crTruncToInt.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KGE {

namespace {

// Looks a name up by its hashed id; a missing attribute comes back as null, which the callers use
// to tell "not given" from an empty value.
const char* Attribute(KSL::IXmlElement* element, const char* name)
{
    return element->GetAttribute(KSL::StrID(name));
}

std::string Text(KSL::IXmlElement* element, const char* name)
{
    const char* value = Attribute(element, name);
    return value ? value : "";
}

int32_t Int(KSL::IXmlElement* element, const char* name)
{
    return element->GetAttributeInt(KSL::StrID(name));
}

// Comma-separated decimal integers; an empty or missing field leaves its value as it was. Returns
// how many fields were given.
// A collision box's corners are its centre plus and minus half of each edge.
constexpr int32_t kMaxCollisionBoxCoordinate = 1 << 24;

// Walks the text comma by comma and stops after count fields, so surplus fields are ignored.
// "5,,7" with count 3 sets out[0] and out[2] and returns 2. A field with no digits, such as "abc",
// is read as 0 and still counts as given. A null text returns 0 and touches nothing, so callers
// may pass a missing attribute straight in.
int ParseInts(const char* text, int32_t* out, int count)
{
    int given = 0;
    for (int i = 0; i < count && text; ++i) {
        const char* comma = std::strchr(text, ',');
        const std::string field(text, comma ? size_t(comma - text) : std::strlen(text));
        if (!field.empty()) {
            out[i] = KSL::ClampToInt32(std::strtol(field.c_str(), nullptr, 10));
            ++given;
        }
        text = comma ? comma + 1 : nullptr;
    }
    return given;
}

// Fields left out keep the defaults set here: "10,20" becomes (10, 20, NoHeight) with zOptional
// and (10, 20, 0) without it.
KSL::Point ParsePoint(const char* text, bool zOptional)
{
    int32_t v[3] = {0, 0, zOptional ? KSL::Point::NoHeight : 0};
    ParseInts(text, v, 3);
    return KSL::Point(v[0], v[1], v[2]);
}

// "x,y[,z];...": a z is read only when a second "," comes before the next ";".
std::vector<KSL::Point> ParsePoints(const std::string& text)
{
    // For example "1,2;3,4,5" gives (1, 2, NoHeight) and (3, 4, 5). Entries without a comma, such
    // as the empty one in ";;", add no point. A last entry needs no closing semicolon, because the
    // end of the text ends it too.
    std::vector<KSL::Point> points;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = text.substr(start, end - start);
        if (entry.find(',') != std::string::npos)
            points.push_back(ParsePoint(entry.c_str(), true));
        start = end + 1;
    }
    return points;
}

EntitySpotDesc ReadSpot(KSL::IXmlElement* element)
{
    EntitySpotDesc spot;
    // The name is brought to one spelling, first letter upper case and the rest lower: "LEFT_Hand"
    // becomes "Left_hand". The casts to unsigned char are needed because tolower and toupper are
    // undefined for negative char values.
    spot.name = Text(element, "name");
    for (char& c : spot.name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!spot.name.empty())
        spot.name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(spot.name[0])));
    spot.bone = Text(element, "bone");
    spot.note = Text(element, "spot_note");
    if (const char* pos = Attribute(element, "spot_pos"))
        spot.pos = ParsePoint(pos, false);
    if (const char* angle = Attribute(element, "spot_angle"))
        spot.angle = KSL::ClampToInt32(std::strtol(angle, nullptr, 10));
    // When fewer than four numbers can be read, the remaining ones keep the defaults of the
    // description: axis (1, 0, 0) and rotation 0.
    if (const char* rot = Attribute(element, "spot_rot"))
        std::sscanf(rot, "%f,%f,%f,%f", &spot.axis[0], &spot.axis[1], &spot.axis[2], &spot.rotation);
    if (const char* scale = Attribute(element, "spot_scale")) {
        // The decimal point picks the unit: with one the value is a factor, without one it is a
        // percentage. "1.5" and "150" both give 150, but "1.0" gives 100 while "1" gives 1. A
        // negative factor becomes 0.
        if (std::strchr(scale, '.')) {
            const int32_t percent = KSL::SaturateToInt32(std::strtof(scale, nullptr) * 100.0f);
            spot.scale = percent > 0 ? percent : 0;
        } else {
            spot.scale = KSL::ClampToInt32(std::strtol(scale, nullptr, 10));
        }
    }
    return spot;
}

// The elements the reader knows, each with the attributes it reads.
struct KnownElement {
    const char* name;
    // Places past the last name hold null, so a search must test for null before it compares. A
    // ninth attribute for one element needs a larger array.
    const char* attributes[8];
};
// This table only drives the reports of unknown fields; the reading itself is in OnElementStart.
// The two must be kept in step: an attribute read there but not listed here would be used and
// still be reported as unknown.
constexpr KnownElement kKnownElements[] = {
    {"entity", {"path"}},
    {"state", {"id"}},
    {"mesh_description", {"id"}},
    {"inherit", {"entity", "mesh_ref"}},
    {"mesh", {"file"}},
    {"mesh_ref", {"ref"}},
    {"material", {"id", "file"}},
    {"lod", {"idx", "distance"}},
    {"anim", {"file", "duration", "looping"}},
    {"attach", {"name", "bone", "spot_note", "spot_pos", "spot_angle", "spot_rot", "spot_scale"}},
    {"flags", {"noshadow", "terraindecal", "texoffset"}},
    {"step", {"length", "vector"}},
    {"size", {"width", "height"}},
    {"sortkey", {"value"}},
    {"bsphere", {"value"}},
    {"box", {"min", "max"}},
    {"collision_sphere", {"value"}},
    {"collision_box", {"value"}},
    {"fade_dist", {"min", "max"}},
    {"surf", {"type", "points", "name"}},
    {"moment", {"id", "time"}},
};

const KnownElement* FindKnownElement(const char* name)
{
    for (const KnownElement& known : kKnownElements)
        if (std::strcmp(known.name, name) == 0)
            return &known;
    return nullptr;
}

} // namespace

// The parser is set only while ReadFile is parsing; at other times the line is -1.
int32_t EntityPersist::CurrentLine() const
{
    return m_parser ? m_parser->GetCurrentLine() : -1;
}

void EntityPersist::NoteUnknownFields(KSL::IXmlElement* element)
{
    const std::string line = "line " + std::to_string(CurrentLine()) + ": ";
    const KnownElement* known = FindKnownElement(element->GetName());
    if (!known) {
        unknownFields.push_back(line + "unknown element <" + element->GetName() + ">");
        return;
    }
    for (uint32_t i = 0; i < element->GetAttributeCount(); ++i) {
        const char* attribute = element->GetAttributeName(i);
        const auto end = std::end(known->attributes);
        if (std::find_if(std::begin(known->attributes), end, [&](const char* name) {
                return name && std::strcmp(name, attribute) == 0;
            }) == end)
            unknownFields.push_back(line + "unknown attribute \"" + attribute + "\" of <" + known->name + ">");
    }
}

// Has to wait until parsing is over, since a reference may stand before the mesh description it
// names. The ids are compared exactly, including case.
void EntityPersist::NoteDanglingMeshRefs()
{
    for (const auto& [line, ref] : m_meshRefs)
        if (std::none_of(meshes.begin(), meshes.end(), [&](const EntityMeshDesc& mesh) { return mesh.id == ref; }))
            unknownFields.push_back("line " + std::to_string(line) + ": mesh_ref \"" + ref +
                                    "\" names no mesh_description of this file");
}

// Only the reports are cleared here. The records, the path and the inherit lists keep what they
// hold, so a second call on the same object adds to them; inherits and inheritLines both grow,
// which keeps their positions matched.
bool EntityPersist::ReadFile(const char* file)
{
    error.clear();
    unknownFields.clear();
    materialRefs.clear();
    m_meshRefs.clear();
    if (!KSL::FS::Exists(file)) {
        error = "no such file";
        return false;
    }
    KSL::RCPtr<KSL::IBlock> block;
    // Open returns a non-zero value on failure, so the branch taken is the failed one.
    if (KSL::FS::Open(block, file, KSL::FS::kRead | KSL::FS::kShareRead)) {
        error = "the file cannot be opened";
        return false;
    }
    m_inState = m_inMeshDescription = m_inSurface = false;
    KSL::RCPtr<KSL::CXmlParser> parser(new KSL::CXmlParser);
    // Lent to CurrentLine for the length of the parse and taken back right after it, since the
    // local reference releases the parser when this method ends.
    m_parser = parser.Get();
    const char* failure = parser->Parse(block, this);
    m_parser = nullptr;
    // The parser's own message is preferred, and the returned text stands in when there is none.
    // This exit comes before FinishPaths, so material names read up to the error stay as written
    // in the file.
    if (failure) {
        const char* syntax = parser->GetErrorString();
        error = "line " + std::to_string(parser->GetErrorLine()) + ": " + (syntax ? syntax : failure);
        return false;
    }
    NoteDanglingMeshRefs();
    FinishPaths();
    return true;
}

// Puts the entity's folder before material names that do not begin with it, ignoring case. With
// path "units/orc", "body.mtl" becomes "units/orc/body.mtl", while "Units/Orc/body.mtl" stays as
// it is. A name already prefixed is therefore not prefixed again when a later ReadFile on the same
// object comes through here with the same path.
void EntityPersist::FinishPaths()
{
    if (path.empty())
        return;
    auto prefix = [&](std::string& file) {
        if (strncasecmp(file.c_str(), path.c_str(), path.size()) != 0)
            file = path + "/" + file;
    };
    auto fix = [&](std::vector<EntityMaterialDesc>& materials) {
        for (EntityMaterialDesc& material : materials)
            prefix(material.file);
    };
    // These are separate copies of the names, so they need the same treatment as the records to
    // show the finished path.
    for (auto& [line, file] : materialRefs)
        prefix(file);
    auto fixAll = [&](auto& owner) {
        fix(owner.materials);
        for (EntityLodDesc& lod : owner.lods)
            fix(lod.materials);
    };
    for (EntityMeshDesc& mesh : meshes)
        fixAll(mesh);
    for (EntityRecordDesc& state : states)
        fixAll(state);
}

// Gives the record that non-mesh data belongs to: the state being read, otherwise top. The pointer
// may lead into states, so it must not be kept across a push_back on that vector.
EntityRecordDesc* EntityPersist::Record()
{
    if (m_inState && !states.empty())
        return &states.back();
    return &top;
}

// Picks the receiver from the context flags, then handles the element by name. Elements that open
// a context set its flag here and OnElementEnd clears it, so the elements between the two find
// their owner through the flags.
const char* EntityPersist::OnElementStart(KSL::IXmlElement* element)
{
    const std::string name = element->GetName();
    EntityMeshDesc* mesh = m_inMeshDescription && !meshes.empty() ? &meshes.back() : nullptr;
    // Exactly one of mesh and record is non-null. Branches that use record must first rule out
    // mesh; those that belong to a record even inside a mesh description call Record() instead.
    EntityRecordDesc* record = mesh ? nullptr : Record();
    // The level a lod element opened: of the mesh description, else of the last state record.
    auto currentLod = [&]() -> EntityLodDesc* {
        if (!m_inLod)
            return nullptr;
        std::vector<EntityLodDesc>* lods = mesh ? &mesh->lods : states.empty() ? nullptr : &states.back().lods;
        return lods && !lods->empty() ? &lods->back() : nullptr;
    };

    NoteUnknownFields(element);
    if (name == "entity") {
        path = Text(element, "path");
    } else if (name == "state") {
        EntityRecordDesc state;
        state.id = Text(element, "id");
        // Only a leading A to Z is lowered, so "Idle" becomes "idle" and "RunFast" becomes
        // "runFast".
        if (!state.id.empty() && state.id[0] >= 'A' && state.id[0] <= 'Z')
            state.id[0] = static_cast<char>(state.id[0] - 'A' + 'a');
        states.push_back(std::move(state));
        m_inState = true;
    } else if (name == "mesh_description") {
        meshes.emplace_back();
        meshes.back().id = Text(element, "id");
        m_inMeshDescription = true;
    } else if (name == "inherit") {
        // Both lists must be extended together, because a line is matched to its inherit entry by
        // position alone.
        inherits.emplace_back(Text(element, "entity"), Text(element, "mesh_ref"));
        inheritLines.push_back(CurrentLine());
        // The mesh reference is optional here; an empty one is not noted, or it would be reported
        // as dangling.
        if (!inherits.back().second.empty())
            m_meshRefs.emplace_back(CurrentLine(), inherits.back().second);
    } else if (name == "mesh") {
        const char* file = Attribute(element, "file");
        // The innermost owner wins: an open lod, then the mesh description, then the record. Only
        // the last case sets a bit, so a mesh given for a lod does not mark the record as having a
        // mesh of its own.
        EntityLodDesc* lod = currentLod();
        if (file && lod) {
            lod->mesh = file;
        } else if (file && mesh) {
            mesh->mesh = file;
        } else if (file) {
            record->mesh = file;
            record->setBits |= EntityRecordDesc::kMesh;
        }
    } else if (name == "mesh_ref") {
        // Goes to the record even when it stands inside a mesh description, where the local record
        // pointer is null.
        Record()->meshRef = Text(element, "ref");
        m_meshRefs.emplace_back(CurrentLine(), Record()->meshRef);
    } else if (name == "material") {
        EntityMaterialDesc material{Text(element, "id"), Text(element, "file")};
        // Noted whoever the owner turns out to be; FinishPaths later completes the name.
        materialRefs.emplace_back(CurrentLine(), material.file);
        if (EntityLodDesc* lod = currentLod()) {
            lod->materials.push_back(material);
        } else if (mesh) {
            mesh->materials.push_back(material);
        } else {
            record->materials.push_back(material);
            record->setBits |= EntityRecordDesc::kMaterial;
        }
    } else if (name == "lod") {
        EntityLodDesc lod;
        lod.idx = Int(element, "idx");
        lod.distance = Int(element, "distance");
        // A lod outside mesh descriptions before any state element has no owner and is dropped.
        if (mesh)
            mesh->lods.push_back(lod);
        else if (!states.empty())
            states.back().lods.push_back(lod);
        m_inLod = true;
    } else if (name == "anim") {
        EntityRecordDesc* target = Record();
        // Without a file the earlier animation name stays, but duration and looping are
        // overwritten by each anim element.
        if (const char* file = Attribute(element, "file"))
            target->anim = file;
        target->duration = Int(element, "duration");
        target->looping = Int(element, "looping") != 0;
    } else if (name == "attach") {
        if (mesh) {
            mesh->attaches.push_back(ReadSpot(element));
        } else {
            record->attaches.push_back(ReadSpot(element));
            record->setBits |= EntityRecordDesc::kAttach;
        }
    } else if (name == "flags") {
        // Only the value 1 acts, and it only switches on: a later noshadow="0" does not undo an
        // earlier 1.
        if (Int(element, "noshadow") == 1) {
            if (mesh) {
                mesh->noShadow = true;
            } else {
                record->noShadow = true;
                record->setBits |= EntityRecordDesc::kNoShadow;
            }
        }
        if (!mesh && Int(element, "terraindecal") == 1)
            record->terrainDecal = true;
        // Belongs to the whole entity, so it is accepted only outside state and mesh-description
        // elements.
        if (record == &top && Int(element, "texoffset") == 1)
            textureOffset = true;
    } else if (name == "step") {
        EntityRecordDesc* target = Record();
        // A length of 0 and an empty vector leave the values already held.
        if (const int32_t length = Int(element, "length"))
            target->stepLength = length;
        const std::string vector = Text(element, "vector");
        if (!vector.empty())
            target->stepVector = ParsePoint(vector.c_str(), false);
    } else if (name == "size") {
        if (!mesh) {
            record->width = Int(element, "width");
            record->height = Int(element, "height");
        }
    } else if (name == "sortkey") {
        if (!mesh)
            record->sortKey = Int(element, "value");
    } else if (name == "bsphere") {
        // Parsed straight into the stored numbers, so an empty field keeps what an earlier bsphere
        // of the same owner set. For a record the bit is set even when the value attribute is
        // absent.
        int32_t* sphere = mesh ? mesh->bsphere : record->bsphere;
        if (const char* value = Attribute(element, "value"))
            ParseInts(value, sphere, 4);
        if (!mesh)
            record->setBits |= EntityRecordDesc::kBSphere;
    } else if (name == "box") {
        KSL::Point& lo = mesh ? mesh->boxMin : record->boxMin;
        KSL::Point& hi = mesh ? mesh->boxMax : record->boxMax;
        if (const char* value = Attribute(element, "min"))
            lo = ParsePoint(value, false);
        if (const char* value = Attribute(element, "max"))
            hi = ParsePoint(value, false);
        if (!mesh)
            record->setBits |= EntityRecordDesc::kBox;
    } else if (name == "collision_sphere") {
        if (mesh) {
            // The third number starts as NoHeight rather than 0: "10,20,,5" gives {10, 20,
            // NoHeight, 5}.
            int32_t v[4] = {0, 0, KSL::Point::NoHeight, 0};
            ParseInts(Attribute(element, "value"), v, 4);
            mesh->collisionSpheres.push_back({v[0], v[1], v[2], v[3]});
        }
    } else if (name == "collision_box") {
        // The centre and three edges, all twelve numbers, within a range whose corners the bounds
        // can hold: any other box is left out.
        int32_t v[12] = {};
        // Eleven numbers, or twelve fields with one empty, make the count fall short and the box
        // is dropped. With every number at most 2^24, a corner coordinate reaches at most 2^24 + 3
        // * 2^23 = 41943040, far below the int32 limit.
        const bool whole = ParseInts(Attribute(element, "value"), v, 12) == 12 &&
                           std::all_of(v, v + 12, [](int32_t c) { return std::abs(c) <= kMaxCollisionBoxCoordinate; });
        if (!whole)
            KSL_ERROR(KSL::g_catDebug, "collision_box left out: its value needs twelve numbers within +-%d\n",
                      kMaxCollisionBoxCoordinate);
        if (mesh && whole) {
            Entity::CollisionBox box;
            // Numbers 0 to 2 fill p[0], the centre; 3 to 5, 6 to 8 and 9 to 11 fill the three
            // edges.
            for (int i = 0; i < 4; ++i)
                box.p[i] = KSL::Point(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
            mesh->collisionBoxes.push_back(box);
        }
    } else if (name == "fade_dist") {
        // Before any mesh description there is nothing to receive the distances.
        if (!meshes.empty()) {
            // The receiver is the mesh description opened last, even if its element has already
            // ended.
            meshes.back().fadeMin = Int(element, "min");
            meshes.back().fadeMax = Int(element, "max");
        }
    } else if (name == "surf") {
        m_inSurface = true;
        const std::string type = Text(element, "type");
        if (!type.empty()) {
            // A type name that is not recognised is treated as kSurfBlockPass instead of failing
            // the file.
            if (!Entity::SurfaceTypeIndex(type.c_str(), m_surface.type))
                m_surface.type = kSurfBlockPass;
            const std::string points = Text(element, "points");
            if (!points.empty())
                m_surface.points = ParsePoints(points);
        }
        m_surface.name = Text(element, "name");
    } else if (name == "moment") {
        Record()->moments.emplace_back(Text(element, "id"), Int(element, "time"));
    }
    return nullptr;
}

// Closes the contexts opened by OnElementStart. The flags are plain booleans and keep no depth, so
// the first end tag of a kind closes that context.
const char* EntityPersist::OnElementEnd(KSL::IXmlElement* element)
{
    const std::string name = element->GetName();
    if (name == "state") {
        m_inState = false;
    } else if (name == "mesh_description") {
        m_inMeshDescription = false;
    } else if (name == "lod") {
        m_inLod = false;
    } else if (name == "surf") {
        m_inSurface = false;
        // The surface gathered at the start tag is handed over here. An open lod plays no part in
        // the choice: the surface goes to the mesh description or to the record.
        if (m_inMeshDescription && !meshes.empty()) {
            meshes.back().surfaces.push_back(m_surface);
        } else {
            EntityRecordDesc* record = Record();
            record->surfaces.push_back(m_surface);
            record->setBits |= EntityRecordDesc::kSurf;
        }
    }
    return nullptr;
}

} // namespace KGE

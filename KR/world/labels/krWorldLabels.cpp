/*
 * Holds the labels in a map by id behind one mutex, so that adding and removing can run beside the
 * copying of the whole set. Copies come in id order.
 */
#include "KR/world/labels/krWorldLabels.h"

#include <map>
#include <mutex>

namespace KR {

namespace {

std::mutex s_lock;
std::map<int32_t, WorldLabel> s_labels;
int32_t s_lastId = 0;

} // namespace

int32_t AddWorldLabel(const WorldLabel& label)
{
    std::lock_guard<std::mutex> lock(s_lock);
    // This bound also ends the id search below, since far fewer ids are taken than exist.
    if (s_labels.size() >= kMaxWorldLabels)
        return 0;
    // Ids are not given twice while a label holds one, also after they wrap.
    do
        s_lastId = s_lastId == INT32_MAX ? 1 : s_lastId + 1;
    while (s_labels.count(s_lastId));
    // Only the stored copy is cut; the caller's label keeps its full text.
    WorldLabel& stored = s_labels[s_lastId] = label;
    if (stored.text.size() > kMaxWorldLabelText)
        stored.text.resize(kMaxWorldLabelText);
    return s_lastId;
}

bool RemoveWorldLabel(int32_t id)
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_labels.erase(id) != 0;
}

std::vector<WorldLabel> CopyWorldLabels()
{
    std::lock_guard<std::mutex> lock(s_lock);
    std::vector<WorldLabel> labels;
    labels.reserve(s_labels.size());
    for (const auto& [id, label] : s_labels)
        labels.push_back(label);
    return labels;
}

} // namespace KR

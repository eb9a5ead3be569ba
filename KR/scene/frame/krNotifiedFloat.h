#pragma once
// A float property of a renderer object that others follow: a change marks it, so that readers that
// act once per change see it, and tells its listener the new and the old value.

namespace KR {

struct NotifiedFloat {
    using ChangeCallback = void (*)(float value, float previous, void* extra);
    float value = 0;
    bool changed = false;
    ChangeCallback onChange = nullptr;
};

// Stores `value`; when it differs from the stored one, marks the property changed and calls its
// callback (when set) with the new value, the old one and `extra`.
void SetNotifiedFloat(NotifiedFloat& property, float value, void* extra);

} // namespace KR

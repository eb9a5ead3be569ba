#pragma once
#include <cstdint>
#include <utility>

namespace KSL {

// Intrusive reference counting, always inherited virtually so that every interface of an object
// shares its one counter.
class IRefCounted {
public:
    virtual int32_t AddRef() = 0;
    // Returns the count after the decrement; 0 when the object deleted itself.
    virtual int32_t Release() = 0;
    virtual int32_t GetRefCount() const = 0;
    virtual ~IRefCounted() = default;
};

// The standard counter: plain integer arithmetic, so an object is counted by one thread at a time
// (objects shared between threads use a locked variant).
class CRefCounted : public virtual IRefCounted {
public:
    int32_t AddRef() override { return ++m_refCount; }
    int32_t Release() override
    {
        if (--m_refCount == 0) {
            delete this;
            return 0;
        }
        return m_refCount;
    }
    int32_t GetRefCount() const override { return m_refCount; }

private:
    int32_t m_refCount = 0;
};

// Owns one reference to a counted object (or nothing).
template <class T>
class RCPtr {
public:
    RCPtr() = default;
    RCPtr(T* object) { AssignRaw(object); }
    RCPtr(const RCPtr& other) { AssignRaw(other.m_object); }
    RCPtr(RCPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U>
    RCPtr(const RCPtr<U>& other)
    {
        AssignRaw(other.Get());
    }
    ~RCPtr() { Reset(); }

    RCPtr& operator=(const RCPtr& other)
    {
        AssignRaw(other.m_object);
        return *this;
    }
    RCPtr& operator=(RCPtr&& other) noexcept
    {
        // The source is taken before the old object goes: the source may live inside the old
        // object (a list's head taking its own next link).
        if (this != &other) {
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old)
                static_cast<IRefCounted*>(old)->Release();
        }
        return *this;
    }
    RCPtr& operator=(T* object)
    {
        AssignRaw(object);
        return *this;
    }

    // The new object gains its reference before the old one loses its, so self-assignment is safe.
    void AssignRaw(T* object)
    {
        if (object)
            static_cast<IRefCounted*>(object)->AddRef();
        T* old = m_object;
        m_object = object;
        if (old)
            static_cast<IRefCounted*>(old)->Release();
    }

    void Reset()
    {
        T* old = std::exchange(m_object, nullptr);
        if (old)
            static_cast<IRefCounted*>(old)->Release();
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    friend bool operator==(const RCPtr& a, const RCPtr& b) { return a.m_object == b.m_object; }
    friend bool operator==(const RCPtr& a, const T* b) { return a.m_object == b; }

private:
    T* m_object = nullptr;
};

} // namespace KSL

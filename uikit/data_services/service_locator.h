#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

// The kit's process-wide registry: one instance per key type, created in a fixed order by
// setupServiceLocator() and fetched by type wherever a service or model is needed. The key may be
// an interface (MessageService) whose one implementation is registered under it.
//
// Everything runs on the UI thread, so the registry takes no locks.
class ServiceLocator {
public:
    ServiceLocator() = default;
    ServiceLocator(const ServiceLocator&) = delete;
    ServiceLocator& operator=(const ServiceLocator&) = delete;
    ~ServiceLocator();

    // The instance registered under T, or nullptr when nothing is (before set-up, after reset).
    template <class T>
    T* get() const {
        const auto it = m_index.find(std::type_index(typeid(T)));
        if (it == m_index.end()) return nullptr;
        return static_cast<T*>(m_entries[it->second].instance);
    }

    template <class T>
    bool isRegistered() const {
        return m_index.contains(std::type_index(typeid(T)));
    }

    // Registers `instance` under Key and returns it. A key that is already taken keeps its
    // instance (one per type for the process) and the new one is dropped.
    template <class Key, class Impl>
    requires std::is_base_of_v<Key, Impl> Impl* registerSingleton(std::unique_ptr<Impl> instance) {
        if (isRegistered<Key>() || !instance) return nullptr;
        Impl* raw = instance.release();
        m_index.emplace(std::type_index(typeid(Key)), m_entries.size());
        // The stored pointer is the Key sub-object, so get<Key>() needs no knowledge of Impl.
        m_entries.push_back(
            Entry{static_cast<void*>(static_cast<Key*>(raw)), [raw]() { delete raw; }});
        return raw;
    }

    template <class T>
    T* registerSingleton(std::unique_ptr<T> instance) {
        return registerSingleton<T, T>(std::move(instance));
    }

    // Destroys every instance, newest first, so that each can still use the ones it was built on.
    void reset();

    int size() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        void* instance;
        std::function<void()> destroy;
    };
    std::vector<Entry> m_entries;
    std::unordered_map<std::type_index, std::size_t> m_index;
};

extern ServiceLocator serviceLocator;

// Registers the kit's services and models in their fixed order, once per process (again only
// after resetServiceLocator()).
void setupServiceLocator();

// For tests only: destroys every registered instance in reverse order of registration and clears
// the done-flag, so that the next setupServiceLocator() builds a fresh kit. Nothing of the kit may
// be in use (no running operation, no open kit widget) when it is called.
void resetServiceLocator();

bool isServiceLocatorSetUp();

// The list that owns records. An item keeps its address for as long as it lives, in a list or
// moved to another owner. A compare function gives 0 for a match, 1 for "after", -1 for "before".
#pragma once

#include <algorithm>
#include <list>
#include <memory>

namespace sipua {

enum class klist_kind { unordered, ascending, descending };

// The result of a compare function that does not order.
constexpr int match_if(bool matches) {
    return matches ? 0 : 1;
}

template <typename T>
constexpr int order_of(const T& item, const T& key) {
    return item == key ? 0 : item < key ? -1 : 1;
}

template <typename T>
struct klist {
    using storage = std::list<std::unique_ptr<T>>;
    using compare_function = int (*)(const T& item, const T& key);

    struct iterator {
        T& operator*() const { return **at; }
        void operator++() { ++at; }
        bool operator==(const iterator&) const = default;

        typename storage::const_iterator at;
    };

    klist() = default;
    klist(klist_kind order, compare_function own_compare) : kind(order), compare(own_compare) {}

    iterator begin() const { return {items.begin()}; }
    iterator end() const { return {items.end()}; }
    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }

    klist_kind kind = klist_kind::unordered;
    compare_function compare = nullptr;
    storage items;
};

// The three ways to add return the item, or null when the list is of the wrong kind.

template <typename T>
T* klist_push(klist<T>& list, std::unique_ptr<T> item) {
    if (list.kind != klist_kind::unordered)
        return nullptr;
    return list.items.emplace_front(std::move(item)).get();
}

template <typename T>
T* klist_push_back(klist<T>& list, std::unique_ptr<T> item) {
    if (list.kind != klist_kind::unordered)
        return nullptr;
    return list.items.emplace_back(std::move(item)).get();
}

// Items with equal keys stay in the order of their arrival.
template <typename T>
T* klist_insert(klist<T>& list, std::unique_ptr<T> item) {
    if (list.kind == klist_kind::unordered)
        return nullptr;
    const int later = list.kind == klist_kind::ascending ? 1 : -1;
    const auto place = std::ranges::find_if(
        list.items, [&](const auto& other) { return list.compare(*other, *item) == later; });
    return list.items.insert(place, std::move(item))->get();
}

template <typename T>
T* klist_first(const klist<T>& list) {
    return list.empty() ? nullptr : list.items.front().get();
}

template <typename T>
T* klist_last(const klist<T>& list) {
    return list.empty() ? nullptr : list.items.back().get();
}

template <typename T>
T* klist_next(const klist<T>& list, const T& item) {
    auto at = std::ranges::find(list.items, &item, &std::unique_ptr<T>::get);
    return at == list.items.end() || ++at == list.items.end() ? nullptr : at->get();
}

template <typename T, typename Key, typename Compare>
T* klist_search_ex(const klist<T>& list, const Key& key, Compare compare) {
    for (T& item : list) {
        if (compare(item, key) == 0)
            return &item;
    }
    return nullptr;
}

// For a compare function that needs no key.
template <typename T>
T* klist_search_ex(const klist<T>& list, int (*compare)(const T&)) {
    return klist_search_ex(list, compare, [](const T& item, auto test) { return test(item); });
}

template <typename T>
T* klist_search(const klist<T>& list, const T& key) {
    return klist_search_ex(list, key, list.compare);
}

// Takes this very item out of the list; null when it is not in it.
template <typename T>
std::unique_ptr<T> klist_take(klist<T>& list, const T* item) {
    const auto at = std::ranges::find(list.items, item, &std::unique_ptr<T>::get);
    if (at == list.items.end())
        return nullptr;
    std::unique_ptr<T> taken = std::move(*at);
    list.items.erase(at);
    return taken;
}

template <typename T>
std::unique_ptr<T> klist_pop(klist<T>& list) {
    return klist_take(list, klist_first(list));
}

template <typename T>
std::unique_ptr<T> klist_pop_back(klist<T>& list) {
    return klist_take(list, klist_last(list));
}

template <typename T, typename Key, typename Compare>
std::unique_ptr<T> klist_remove_get(klist<T>& list, const Key& key, Compare compare) {
    return klist_take(list, klist_search_ex(list, key, compare));
}

// An item is out of the list before it is destroyed, so its destructor may walk the list.
template <typename T, typename Key, typename Compare>
bool klist_delete_ex(klist<T>& list, const Key& key, Compare compare) {
    return klist_remove_get(list, key, compare) != nullptr;
}

template <typename T>
bool klist_delete(klist<T>& list, const T& key) {
    return klist_delete_ex(list, key, list.compare);
}

template <typename T>
void klist_empty(klist<T>& list) {
    while (!list.empty())
        klist_pop(list);
}

// Stops, and returns false, at the first item for which `visit` does not give 0.
template <typename T, typename Visit>
bool klist_do(const klist<T>& list, Visit visit) {
    return std::ranges::all_of(list.items, [&](const auto& item) { return visit(*item) == 0; });
}

} // namespace sipua

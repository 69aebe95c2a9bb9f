// Collections: Vector, Grid and HashMap. Every indexed access is tested, and a bad index is
// reported through `error` with a message that names the collection, the index and the range.
#ifndef TOOLKIT_COLLECTIONS_H
#define TOOLKIT_COLLECTIONS_H

#include "toolkit/errors.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The text after "is outside of valid range " for a collection of `size` elements:
// "[0..size-1]", "[0]" for one element, " (empty NOUN)" for none.
inline std::string validRangeText(int size, const std::string& noun) {
    if (size == 0) return " (empty " + noun + ")";
    if (size == 1) return "[0]";
    return "[0.." + std::to_string(size - 1) + "]";
}

// "CLASS::MEMBER: WHAT of INDEX is outside of valid range RANGE", raised through `error`.
[[noreturn]] inline void indexError(const std::string& where, const std::string& what, int index,
                                    int size, const std::string& noun) {
    error(where + ": " + what + " of " + std::to_string(index) + " is outside of valid range " +
          validRangeText(size, noun));
}

// A growable sequence of values, indexed from 0.
template <typename T>
class Vector {
public:
    Vector() = default;
    Vector(std::initializer_list<T> values) : items(values) {}

    // Appends the value at the end.
    void add(const T& value) { items.push_back(value); }
    void add(T&& value) { items.push_back(std::move(value)); }

    int size() const { return static_cast<int>(items.size()); }
    bool isEmpty() const { return items.empty(); }

    const T& get(int index) const { return items[checked(index, "get")]; }
    T& operator[](int index) { return items[checked(index, "operator []")]; }
    const T& operator[](int index) const { return items[checked(index, "operator []")]; }

    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

    bool operator==(const Vector& other) const = default;

private:
    std::size_t checked(int index, const char* member) const {
        if (index < 0 || index >= size())
            indexError(std::string("Vector::") + member, "index", index, size(), "vector");
        return static_cast<std::size_t>(index);
    }

    std::vector<T> items;
};

// A rectangle of rows × columns, indexed row first: grid[row][col]. New cells hold T().
template <typename T>
class Grid {
public:
    Grid() = default;
    Grid(int rows, int cols) : rows(rows), cols(cols) {
        if (rows < 0 || cols < 0) {
            error("Grid::constructor: dimensions " + std::to_string(rows) + " x " +
                  std::to_string(cols) + " must not be negative");
        }
        cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), T());
    }

    int numRows() const { return rows; }
    int numCols() const { return cols; }

    const T& get(int row, int col) const { return cells[checked(row, col, "get")]; }
    void set(int row, int col, const T& value) { cells[checked(row, col, "set")] = value; }

    // One row of the grid, which tests the column of each access.
    template <typename Cell>
    class Row {
    public:
        Row(Cell* first, int cols) : first(first), cols(cols) {}
        Cell& operator[](int col) const {
            if (col < 0 || col >= cols)
                indexError("Grid::operator [][]", "column index", col, cols, "grid row");
            return first[col];
        }

    private:
        Cell* first;
        int cols;
    };

    Row<T> operator[](int row) { return Row<T>(cells.data() + rowStart(row), cols); }
    Row<const T> operator[](int row) const {
        return Row<const T>(cells.data() + rowStart(row), cols);
    }

    bool operator==(const Grid& other) const = default;

private:
    std::size_t rowStart(int row) const {
        if (row < 0 || row >= rows)
            indexError("Grid::operator [][]", "row index", row, rows, "grid");
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols);
    }

    std::size_t checked(int row, int col, const char* member) const {
        if (row < 0 || row >= rows)
            indexError(std::string("Grid::") + member, "row index", row, rows, "grid");
        if (col < 0 || col >= cols)
            indexError(std::string("Grid::") + member, "column index", col, cols, "grid row");
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
               static_cast<std::size_t>(col);
    }

    int rows = 0;
    int cols = 0;
    std::vector<T> cells;
};

// A map from keys to values. Iteration (`keys`) follows insertion order: the order in which
// each key was first put. Replacing a key's value keeps its place.
template <typename K, typename V>
class HashMap {
public:
    HashMap() = default;
    HashMap(const HashMap& other) {
        for (const K* key : other.order) put(*key, other.entries.at(*key));
    }
    HashMap(HashMap&&) noexcept = default;
    HashMap& operator=(HashMap other) noexcept {
        entries.swap(other.entries);
        order.swap(other.order);
        return *this;
    }

    // Inserts the key with the value, or replaces the value of a key already there.
    void put(const K& key, const V& value) {
        auto [entry, inserted] = entries.insert_or_assign(key, value);
        if (inserted) order.push_back(&entry->first);
    }

    // The key's value, or V() (0 for numbers) when the key is missing; a miss inserts nothing.
    V get(const K& key) const {
        auto entry = entries.find(key);
        return entry == entries.end() ? V() : entry->second;
    }

    bool containsKey(const K& key) const { return entries.count(key) != 0; }
    int size() const { return static_cast<int>(order.size()); }

    // Every key, in insertion order.
    Vector<K> keys() const {
        Vector<K> result;
        for (const K* key : order) result.add(*key);
        return result;
    }

private:
    // The elements of an unordered_map keep their addresses when it grows, so the insertion
    // order can point at the keys the map holds instead of keeping copies.
    std::unordered_map<K, V> entries;
    std::vector<const K*> order;
};

#endif

#pragma once
// Scene-authoring errors: a missing authored reference, an index out of range, a
// callback to an operation that does not exist. They are thrown where they are met;
// the host catches them around every lifecycle call, routine step, hook callback and
// delayed call, logs one error line and goes on with the frame.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace rehabvr::host {

class AuthoringError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_index_error(long long index, std::size_t size);

// The demangled name of a C++ type with its namespaces ("std::runtime_error"); the
// mangled name when it cannot be demangled.
std::string demangle(const std::type_info& type);
// The same without the namespaces ("AudioSource"), for error lines and type names.
std::string demangled_name(const std::type_info& type);

// An authored list: a std::vector whose element access by index is checked.
template <class T>
class List {
 public:
  List() = default;
  List(std::initializer_list<T> init) : items_(init) {}
  explicit List(std::vector<T> items) : items_(std::move(items)) {}

  T& operator[](long long i) { return items_[check(i)]; }
  const T& operator[](long long i) const { return items_[check(i)]; }
  T& at(long long i) { return items_[check(i)]; }
  const T& at(long long i) const { return items_[check(i)]; }

  std::size_t size() const { return items_.size(); }
  int count() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }
  void push_back(T v) { items_.push_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    return items_.emplace_back(std::forward<A>(a)...);
  }
  void clear() { items_.clear(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::vector<T>& items() { return items_; }
  const std::vector<T>& items() const { return items_; }

 private:
  std::size_t check(long long i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= items_.size()) throw_index_error(i, items_.size());
    return static_cast<std::size_t>(i);
  }
  std::vector<T> items_;
};

}  // namespace rehabvr::host

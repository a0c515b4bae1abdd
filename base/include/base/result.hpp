#pragma once
// Operations that can fail return a value or a short human text.
//
// A small expected-like type of our own: std::expected is not available to
// every compiler we build with (the fuzzing build uses clang 14).
#include <cassert>
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// The failure side of a Result: the message text.
struct Failure {
  std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  template <class U = T>
    requires(std::is_constructible_v<T, U &&> &&
             !std::same_as<std::remove_cvref_t<U>, Result> &&
             !std::same_as<std::remove_cvref_t<U>, Failure>)
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return const_cast<Result*>(this)->checked(); }
  T&& operator*() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked(); }

  const std::string& error() const& {
    assert(!has_value() && "Result::error on a value");
    return std::get<1>(v_).text;
  }
  // The failure, to pass on unchanged: `return r.failure();`.
  Failure failure() const { return Failure{error()}; }

 private:
  T& checked() {
    assert(has_value() && "Result::value on a failure");
    return std::get<0>(v_);
  }
  std::variant<T, Failure> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  Result() = default;
  Result(Failure failure) : failed_(true), text_(std::move(failure.text)) {}

  bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const { assert(has_value() && "Result::value on a failure"); }
  const std::string& error() const& {
    assert(failed_ && "Result::error on a value");
    return text_;
  }
  Failure failure() const { return Failure{text_}; }

 private:
  bool failed_ = false;
  std::string text_;
};

// An operation that yields nothing on success.
using Status = Result<void>;

}  // namespace base

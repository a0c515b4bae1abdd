#pragma once
// Parameter objects: a display name, a plain range, a default, the present
// plain and normalised values (atomics, written by the host or editor thread
// and read by the audio thread without locks), optional text functions and,
// for floats, a linear smoother.
//
// Plain values are what the host sees: floats in their own range, integers
// in theirs, bools 0 and 1, enums the variant index 0 .. n-1.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/smoother.hpp"

namespace framework {

enum class ParamKind { Float, Int, Bool, Enum };

// Text functions keep no state; a failed parse leaves the parameter as it is.
using FloatToText = std::function<std::string(float)>;
using TextToFloat = std::function<std::optional<float>(std::string_view)>;
using IntToText = std::function<std::string(std::int32_t)>;
using TextToInt = std::function<std::optional<std::int32_t>(std::string_view)>;

struct EnumVariant {
  std::string id;    // stored in saved state and presets
  std::string name;  // shown to the user
};

class Param {
 public:
  // Moving is for building a parameter set only, before any other thread sees it.
  Param(Param&& other) noexcept;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;
  Param& operator=(Param&&) = delete;

  ParamKind kind() const noexcept { return kind_; }
  const std::string& name() const noexcept { return name_; }
  const std::string& unit() const noexcept { return unit_; }
  double min() const noexcept { return min_; }
  double max() const noexcept { return max_; }
  double default_plain() const noexcept { return default_; }
  std::span<const EnumVariant> variants() const noexcept { return variants_; }

  double plain() const noexcept { return plain_.load(std::memory_order_relaxed); }
  float normalized() const noexcept { return normalized_.load(std::memory_order_relaxed); }
  float default_normalized() const noexcept { return plain_to_normalized(default_); }

  // Floats are clamped to the range and mapped linearly; integers and enums
  // are truncated to an integer first (NaN gives 0, the 32-bit range
  // saturates), then mapped and clamped to 0..1; a bool keeps the number.
  float plain_to_normalized(double plain) const noexcept;
  double normalized_to_plain(double normalized) const noexcept;

  // Takes a value as a host or a saved state gives it: clamped to the range,
  // rounded to a whole step for the stepped kinds. A value that is not finite
  // is refused (false) and the parameter keeps its value.
  bool set_plain(double plain) noexcept;
  bool set_normalized(double normalized) noexcept;

  // The text of a plain value, with the unit when asked for.
  std::string text_for(double plain, bool with_unit) const;
  // The plain value a text names, or none; never a non-finite value.
  std::optional<double> parse_text(std::string_view text) const;

  // Audio thread: ramp length for the rate, and a jump to the present value.
  void prepare_smoother(double sample_rate) noexcept { smoother_.set_sample_rate(sample_rate); }
  void reset_smoother() noexcept { smoother_.reset(static_cast<float>(plain())); }

 protected:
  struct Shape {
    ParamKind kind;
    std::string name;
    std::string unit;
    double min;
    double max;
    double default_value;
    double smoothing_ms = 0.0;
    std::vector<EnumVariant> variants = {};
  };
  explicit Param(Shape shape);

  // The stored form of a finite plain value: clamped, and whole for stepped kinds.
  double conform(double plain) const noexcept;
  bool stepped() const noexcept { return kind_ != ParamKind::Float; }

  ParamKind kind_;
  std::string name_;
  std::string unit_;
  double min_;
  double max_;
  double default_;
  std::vector<EnumVariant> variants_;
  std::atomic<double> plain_;
  std::atomic<float> normalized_;
  LinearSmoother smoother_;
  FloatToText float_to_text_;
  TextToFloat text_to_float_;
  IntToText int_to_text_;
  TextToInt text_to_int_;
};

struct FloatParamSpec {
  std::string name;
  float default_value = 0.0f;
  float min = 0.0f;
  float max = 1.0f;
  double smoothing_ms = 0.0;  // linear smoothing time; 0: none
  std::string unit = {};      // appended to texts shown with their unit
  FloatToText to_text = {};
  TextToFloat from_text = {};
};

class FloatParam : public Param {
 public:
  explicit FloatParam(FloatParamSpec param_spec);
  float value() const noexcept { return static_cast<float>(plain()); }
  // Audio thread: one smoothing step towards the present value.
  float next_smoothed() noexcept {
    smoother_.set_target(value());
    return smoother_.next();
  }
  float smoothed() const noexcept { return smoother_.current(); }
  const LinearSmoother& smoother() const noexcept { return smoother_; }
};

struct IntParamSpec {
  std::string name;
  std::int32_t default_value = 0;
  std::int32_t min = 0;
  std::int32_t max = 1;
  std::string unit = {};
  IntToText to_text = {};
  TextToInt from_text = {};
};

class IntParam : public Param {
 public:
  explicit IntParam(IntParamSpec param_spec);
  std::int32_t value() const noexcept { return static_cast<std::int32_t>(plain()); }
};

// Shows "On" and "Off".
class BoolParam : public Param {
 public:
  BoolParam(std::string name, bool default_value);
  bool value() const noexcept { return plain() >= 0.5; }
};

class EnumParamBase : public Param {
 public:
  EnumParamBase(std::string name, std::vector<EnumVariant> variants, std::int32_t default_index);
  std::int32_t index() const noexcept { return static_cast<std::int32_t>(plain()); }
};

// An enum parameter over E, whose values are the variant indices 0 .. n-1.
template <class E>
class EnumParam : public EnumParamBase {
 public:
  EnumParam(std::string name, std::vector<EnumVariant> variants, E default_value)
      : EnumParamBase(std::move(name), std::move(variants), static_cast<std::int32_t>(default_value)) {}
  E value() const noexcept { return static_cast<E>(index()); }
};

}  // namespace framework

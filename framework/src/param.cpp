/*
 * A parameter keeps its plain value next to a normalized 0..1 counterpart and converts between
 * both and text. set_normalized() converts and then goes through set_plain(), which refuses
 * non-finite input, brings the rest to a value the kind can hold through conform(), and stores
 * both forms. text_for() and parse_text() use conform() too, so a shown or typed value is one the
 * parameter could really take. The four kinds share this one class and differ in switches on
 * kind_; the constructors at the end turn each kind's description into a Shape.
 */
#include "framework/param.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>

#include "base/format.hpp"
#include "base/num.hpp"
#include "base/utf8.hpp"

namespace framework {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The whole text has to be a number: "3.5x" and an empty text give nullopt. from_chars ignores the
// locale, so the decimal sign is a point. It does accept "nan" and "inf", which parse_text() turns
// away later.
std::optional<double> parse_number(std::string_view text) {
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Text that is not valid UTF-8 skips the trimming and comes back as it is.
std::string_view trimmed(std::string_view text) {
  return base::is_valid_utf8(text) ? base::trim_white_space(text) : text;
}

}  // namespace

Param::Param(Shape shape)
    : kind_(shape.kind),
      name_(std::move(shape.name)),
      unit_(std::move(shape.unit)),
      min_(shape.min),
      max_(shape.max),
      default_(shape.default_value),
      variants_(std::move(shape.variants)),
      plain_(shape.default_value),
      normalized_(0.0f),
      smoother_(shape.smoothing_ms) {
  assert(std::isfinite(min_) && std::isfinite(max_) && min_ <= max_ && "parameter range");
  assert(default_ >= min_ && default_ <= max_ && "parameter default outside its range");
  // Filled in here rather than in the initializer list because the conversion reads kind_, min_
  // and max_, which must be set first.
  normalized_.store(plain_to_normalized(default_));
  smoother_.reset(static_cast<float>(default_));
}

// Atomics cannot be moved, so their values are loaded and put into new ones. This is no single
// step: other threads must not use the source meanwhile.
Param::Param(Param&& o) noexcept
    : kind_(o.kind_),
      name_(std::move(o.name_)),
      unit_(std::move(o.unit_)),
      min_(o.min_),
      max_(o.max_),
      default_(o.default_),
      variants_(std::move(o.variants_)),
      plain_(o.plain_.load()),
      normalized_(o.normalized_.load()),
      smoother_(o.smoother_),
      float_to_text_(std::move(o.float_to_text_)),
      text_to_float_(std::move(o.text_to_float_)),
      int_to_text_(std::move(o.int_to_text_)),
      text_to_int_(std::move(o.text_to_int_)) {}

// Maps the range onto 0..1: with -10..10, 2.5 gives (2.5 + 10) / 20 = 0.625.
float Param::plain_to_normalized(double plain) const noexcept {
  const double span = max_ - min_;
  switch (kind_) {
    case ParamKind::Float: {
      // With min equal to max the division would be by zero; a parameter with one possible value
      // sits at 0.
      if (span <= 0.0) return 0.0f;
      return static_cast<float>((base::clamp_keep_nan(plain, min_, max_) - min_) / span);
    }
    case ParamKind::Int:
    case ParamKind::Enum: {
      if (span <= 0.0) return 0.0f;
      const double n = base::saturating_cast<std::int32_t>(plain);
      return static_cast<float>(std::clamp((n - min_) / span, 0.0, 1.0));
    }
    case ParamKind::Bool:
      return static_cast<float>(plain);
  }
  return 0.0f;
}

double Param::normalized_to_plain(double normalized) const noexcept {
  const double n = base::clamp_keep_nan(normalized, 0.0, 1.0);
  switch (kind_) {
    case ParamKind::Float:
      return min_ + n * (max_ - min_);
    case ParamKind::Int:
    case ParamKind::Enum:
      // Snaps to the nearest step: over 0..2, 0.3 gives round(0.6) = 1 and 0.2 gives round(0.4) =
      // 0.
      return min_ + std::round(n * (max_ - min_));
    case ParamKind::Bool:
      return n >= 0.5 ? 1.0 : 0.0;
  }
  return min_;
}

// Expects a finite value; the callers sort out NaN and infinity beforehand.
double Param::conform(double plain) const noexcept {
  switch (kind_) {
    case ParamKind::Float:
      // Float parameters hold 32-bit values.
      return static_cast<float>(std::clamp(plain, min_, max_));
    case ParamKind::Int:
    case ParamKind::Enum:
      // Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3, before the range is
      // applied.
      return std::clamp(std::round(plain), min_, max_);
    case ParamKind::Bool:
      return plain >= 0.5 ? 1.0 : 0.0;
  }
  return min_;
}

bool Param::set_plain(double plain) noexcept {
  if (!std::isfinite(plain)) return false;
  const double v = conform(plain);
  // Two separate relaxed stores: another thread may briefly read the new plain value beside the
  // old normalized one, so code that needs a matching pair should derive one from the other.
  plain_.store(v, std::memory_order_relaxed);
  // Taken from the conformed value, so the pair agrees after snapping: over 0..2,
  // set_normalized(0.3) stores 1 and 0.5.
  normalized_.store(plain_to_normalized(v), std::memory_order_relaxed);
  return true;
}

bool Param::set_normalized(double normalized) noexcept {
  if (!std::isfinite(normalized)) return false;
  return set_plain(normalized_to_plain(normalized));
}

std::string Param::text_for(double plain, bool with_unit) const {
  std::string text;
  // A value that is not finite is shown as the default.
  const double v = std::isfinite(plain) ? conform(plain) : default_;
  switch (kind_) {
    case ParamKind::Float:
      text = float_to_text_ ? float_to_text_(static_cast<float>(v)) : base::format("{:.2}", v);
      break;
    case ParamKind::Int: {
      const auto i = static_cast<std::int32_t>(v);
      text = int_to_text_ ? int_to_text_(i) : base::format("{}", i);
      break;
    }
    case ParamKind::Bool:
      text = v >= 0.5 ? "On" : "Off";
      break;
    case ParamKind::Enum:
      // conform() has limited the index to 0..variants - 1, so the lookup stays inside the vector.
      text = variants_[static_cast<std::size_t>(v)].name;
      break;
  }
  // The unit is appended as it stands and brings its own space, as in " dB".
  if (with_unit) text += unit_;
  return text;
}

std::optional<double> Param::parse_text(std::string_view text) const {
  std::optional<double> v;
  switch (kind_) {
    case ParamKind::Float:
      if (text_to_float_) {
        if (const auto f = text_to_float_(text)) v = *f;
      } else {
        std::string_view t = trimmed(text);
        // The unit is optional and may stand with or without the space: "2.5 dB", "2.5dB" and
        // "2.5" read alike. Its case counts, so "2.5 db" keeps its suffix and fails as a number.
        if (!unit_.empty() && t.ends_with(trimmed(unit_))) t = trimmed(t.substr(0, t.size() - trimmed(unit_).size()));
        v = parse_number(t);
      }
      break;
    case ParamKind::Int:
      if (text_to_int_) {
        if (const auto i = text_to_int_(text)) v = *i;
      } else {
        // Read as a double and rounded at the end, so "3.7" gives 4.
        v = parse_number(trimmed(text));
      }
      break;
    case ParamKind::Bool: {
      const std::string_view t = trimmed(text);
      if (ascii_iequal(t, "on") || ascii_iequal(t, "true") || t == "1") v = 1.0;
      if (ascii_iequal(t, "off") || ascii_iequal(t, "false") || t == "0") v = 0.0;
      break;
    }
    case ParamKind::Enum: {
      const std::string_view t = trimmed(text);
      for (std::size_t i = 0; i < variants_.size(); ++i) {
        // The display name matches in either case, the id only exactly; the first variant that
        // fits wins.
        if (ascii_iequal(t, variants_[i].name) || t == variants_[i].id) {
          v = static_cast<double>(i);
          break;
        }
      }
      break;
    }
  }
  // Typed-in "nan" or "inf" is refused, not clamped.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // Finite text outside the range is pulled to its edge: "50" in -10..10 gives 10.
  return conform(*v);
}

FloatParam::FloatParam(FloatParamSpec param_spec)
    : Param(Shape{ParamKind::Float, std::move(param_spec.name), std::move(param_spec.unit), param_spec.min, param_spec.max,
                  param_spec.default_value, param_spec.smoothing_ms}) {
  // The base constructor moved just the name and the unit out of the description, so the callbacks
  // are still there to take.
  float_to_text_ = std::move(param_spec.to_text);
  text_to_float_ = std::move(param_spec.from_text);
}

IntParam::IntParam(IntParamSpec param_spec)
    : Param(Shape{ParamKind::Int, std::move(param_spec.name), std::move(param_spec.unit), static_cast<double>(param_spec.min),
                  static_cast<double>(param_spec.max), static_cast<double>(param_spec.default_value)}) {
  int_to_text_ = std::move(param_spec.to_text);
  text_to_int_ = std::move(param_spec.from_text);
}

BoolParam::BoolParam(std::string name, bool default_value)
    : Param(Shape{ParamKind::Bool, std::move(name), {}, 0.0, 1.0, default_value ? 1.0 : 0.0}) {}

// The range is the index range 0..n - 1. Items in braces are evaluated left to right, so size() is
// read before the last one moves the vector away, and the empty() test keeps size() - 1 from
// wrapping.
EnumParamBase::EnumParamBase(std::string name, std::vector<EnumVariant> variants, std::int32_t default_index)
    : Param(Shape{ParamKind::Enum, std::move(name), {}, 0.0,
                  variants.empty() ? 0.0 : static_cast<double>(variants.size() - 1),
                  static_cast<double>(default_index), 0.0, std::move(variants)}) {
  assert(!variants_.empty() && "an enum parameter needs variants");
}

}  // namespace framework

#include "mrq/presets.hpp"

namespace mrq {

// Band gains only, the same for both channels; every other parameter takes
// its default when one of these is applied.
const std::array<std::string_view, kFactoryPresetCount> kFactoryPresetTexts = {
    R"json({
 "format": "zel-preset",
 "format_version": 1,
 "plugin": "com.zel-plugin.mrq-r93",
 "name": "Air",
 "category": "Mastering",
 "note": "Gentle lift of the top octaves.",
 "params": {
  "l_band_8": {
   "f32": 1.0
  },
  "l_band_9": {
   "f32": 2.5
  },
  "l_band_10": {
   "f32": 4.0
  },
  "r_band_8": {
   "f32": 1.0
  },
  "r_band_9": {
   "f32": 2.5
  },
  "r_band_10": {
   "f32": 4.0
  }
 }
})json",
    R"json({
 "format": "zel-preset",
 "format_version": 1,
 "plugin": "com.zel-plugin.mrq-r93",
 "name": "Loudness",
 "category": "Mastering",
 "note": "Low and high ends raised, mids untouched.",
 "params": {
  "l_band_1": {
   "f32": 5.0
  },
  "l_band_2": {
   "f32": 3.5
  },
  "l_band_3": {
   "f32": 1.5
  },
  "l_band_8": {
   "f32": 1.0
  },
  "l_band_9": {
   "f32": 2.5
  },
  "l_band_10": {
   "f32": 4.0
  },
  "r_band_1": {
   "f32": 5.0
  },
  "r_band_2": {
   "f32": 3.5
  },
  "r_band_3": {
   "f32": 1.5
  },
  "r_band_8": {
   "f32": 1.0
  },
  "r_band_9": {
   "f32": 2.5
  },
  "r_band_10": {
   "f32": 4.0
  }
 }
})json",
    R"json({
 "format": "zel-preset",
 "format_version": 1,
 "plugin": "com.zel-plugin.mrq-r93",
 "name": "Mud Cut",
 "category": "Mix",
 "note": "Low-mid congestion pulled back.",
 "params": {
  "l_band_3": {
   "f32": -1.5
  },
  "l_band_4": {
   "f32": -3.5
  },
  "l_band_5": {
   "f32": -2.0
  },
  "r_band_3": {
   "f32": -1.5
  },
  "r_band_4": {
   "f32": -3.5
  },
  "r_band_5": {
   "f32": -2.0
  }
 }
})json",
    R"json({
 "format": "zel-preset",
 "format_version": 1,
 "plugin": "com.zel-plugin.mrq-r93",
 "name": "Presence",
 "category": "Mix",
 "note": "Upper-mid forward, for vocals and leads.",
 "params": {
  "l_band_7": {
   "f32": 2.0
  },
  "l_band_8": {
   "f32": 3.5
  },
  "l_band_9": {
   "f32": 1.0
  },
  "r_band_7": {
   "f32": 2.0
  },
  "r_band_8": {
   "f32": 3.5
  },
  "r_band_9": {
   "f32": 1.0
  }
 }
})json",
    R"json({
 "format": "zel-preset",
 "format_version": 1,
 "plugin": "com.zel-plugin.mrq-r93",
 "name": "Telephone",
 "category": "Effect",
 "note": "Narrow band-pass voice.",
 "params": {
  "l_band_1": {
   "f32": -15.0
  },
  "l_band_2": {
   "f32": -15.0
  },
  "l_band_3": {
   "f32": -12.0
  },
  "l_band_4": {
   "f32": -6.0
  },
  "l_band_6": {
   "f32": 4.0
  },
  "l_band_7": {
   "f32": 5.0
  },
  "l_band_9": {
   "f32": -12.0
  },
  "l_band_10": {
   "f32": -15.0
  },
  "r_band_1": {
   "f32": -15.0
  },
  "r_band_2": {
   "f32": -15.0
  },
  "r_band_3": {
   "f32": -12.0
  },
  "r_band_4": {
   "f32": -6.0
  },
  "r_band_6": {
   "f32": 4.0
  },
  "r_band_7": {
   "f32": 5.0
  },
  "r_band_9": {
   "f32": -12.0
  },
  "r_band_10": {
   "f32": -15.0
  }
 }
})json",
};

}  // namespace mrq

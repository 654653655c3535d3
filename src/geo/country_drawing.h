// The country outlines as the offline base map draws them (the lighter
// copies of map_data_builtin.h), whole or only the polygons near a view.
#pragma once

#include <optional>
#include <string>

namespace tk {

struct GeoBox {
    double west = 0, south = 0, east = 0, north = 0;
};

// `{"scale":S,"polygons":[...],"index":[...]}`: the polygons of the coarse
// or the full copy whose box meets `near` (every one without it), in the
// copy's order, and each one's place in the copy, so a caller asking again
// for another view knows the ones it holds.
std::string country_drawing_near(bool coarse, const std::optional<GeoBox>& near);

}  // namespace tk

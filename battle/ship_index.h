// Where the ships of one list are on the water, for searches that want the nearest ship: a uniform grid
// over the sea plane, filed anew at the first search after the ships moved, so that a search reads the
// few ships around it instead of the whole list. A search gives exactly what walking the whole list in
// order would give: the smallest eng::Vec3::distance, on a tie the ship earliest in the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/handle.h"
#include "platform/math.h"

namespace eng {
class Object;
}

class ShipIndex {
public:
    // Takes `list` as the list to file. A list that differs from the one filed (in length or in any
    // handle) gets a new version, unique in the process; the version of `list` is returned.
    uint64_t adopt(const eng::ObjectList& list);
    // The version of the list filed; 0 before any.
    uint64_t version() const { return version_; }
    size_t size() const { return list_.size(); }

    // Whoever moves a ship says so here; a search files the positions anew after it (or in a later
    // frame: `frame` is the engine's frame count), so a move by any other code is seen from the next
    // frame on.
    static void shipsMoved() { ++moves_; }
    const ShipIndex& refreshed(uint64_t frame);

    // Among the filed ships within `reach` of `here`, the one `take(ship, distance)` accepts with the
    // smallest distance, the earliest in the list on a tie; null when none. `take` must refuse every
    // distance not below `reach`. Ships gone since the filing are not offered.
    template <class Take>
    eng::Object* nearest(eng::Vec3 here, float reach, Take&& take) const;

private:
    struct Filed {
        eng::Vec3 at;    // position() when filed
        uint32_t index;  // place in the list
        eng::ObjectRef ship;
    };
    struct Cells {
        int x0 = 0, x1 = -1, z0 = 0, z1 = -1;  // empty when x1 < x0
    };
    void refile();
    int column(float x) const;
    int row(float z) const;
    Cells around(eng::Vec3 here, float reach) const;

    static inline uint64_t moves_ = 0;
    static inline uint64_t versions_ = 0;
    eng::ObjectList list_;
    uint64_t version_ = 0;
    bool dirty_ = true;
    uint64_t frame_ = 0;
    uint64_t movesSeen_ = 0;
    // The grid: cell (cx, cz) holds filed_[start_[cz * columns_ + cx] .. start_[... + 1]), in list order.
    std::vector<Filed> filed_;
    std::vector<Filed> unsorted_;   // the filing's working lists, kept for their storage
    std::vector<uint32_t> cellOf_;  // the cell of each unsorted_ entry
    std::vector<uint32_t> start_;
    double originX_ = 0, originZ_ = 0, perCell_ = 1;  // perCell_: 1 / the cell's side
    int columns_ = 0, rows_ = 0;
};

template <class Take>
eng::Object* ShipIndex::nearest(eng::Vec3 here, float reach, Take&& take) const {
    const Cells c = around(here, reach);
    eng::Object* best = nullptr;
    float bestD = 0;
    uint32_t bestIndex = 0;
    for (int z = c.z0; z <= c.z1; ++z) {
        const size_t rowStart = size_t(z) * size_t(columns_);
        for (uint32_t k = start_[rowStart + size_t(c.x0)]; k < start_[rowStart + size_t(c.x1) + 1]; ++k) {
            const Filed& f = filed_[k];
            const float d = eng::Vec3::distance(here, f.at);
            if (best && (d > bestD || (d == bestD && f.index > bestIndex))) continue;
            eng::Object* ship = f.ship.get();
            if (!ship || !take(ship, d)) continue;
            best = ship;
            bestD = d;
            bestIndex = f.index;
        }
    }
    return best;
}

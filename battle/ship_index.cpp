#include "battle/ship_index.h"

#include <algorithm>
#include <cmath>

#include "platform/object.h"

namespace {

// Cells about the size of a search (guns reach some 15 to 25 units); never many more cells than ships.
constexpr double kCell = 16;
// A search's box is its reach plus a little: a float distance below the reach may come from offsets
// slightly larger (rounding, and squares too small for a float), and those ships must be in the box.
constexpr double kReachSlack = 1e-5;
constexpr double kTinySlack = 1e-18;

bool finite(eng::Vec3 p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

uint64_t ShipIndex::adopt(const eng::ObjectList& list) {
    if (version_ == 0 || list != list_) {
        list_ = list;
        version_ = ++versions_;
        dirty_ = true;
    }
    return version_;
}

const ShipIndex& ShipIndex::refreshed(uint64_t frame) {
    if (dirty_ || frame != frame_ || movesSeen_ != moves_) {
        refile();
        dirty_ = false;
        frame_ = frame;
        movesSeen_ = moves_;
    }
    return *this;
}

// Cells are counted from the filed ships' smallest coordinates, so a filed ship's offset is never
// negative and truncation is its floor.
int ShipIndex::column(float x) const {
    const double c = (double(x) - originX_) * perCell_;
    return c < columns_ ? int(c) : columns_ - 1;
}

int ShipIndex::row(float z) const {
    const double c = (double(z) - originZ_) * perCell_;
    return c < rows_ ? int(c) : rows_ - 1;
}

void ShipIndex::refile() {
    // Filed in list order first, then sorted by cell keeping that order (a counting sort), so that each
    // cell lists its ships in list order.
    unsorted_.clear();
    float x0 = 0, x1 = 0, z0 = 0, z1 = 0;
    for (size_t i = 0; i < list_.size(); ++i) {
        const eng::Object* o = list_[i].get();
        if (!o) continue;
        const eng::Vec3 p = o->position();
        // A ship at an infinite or undefined place is at no finite distance from anything: never nearest.
        if (!finite(p)) continue;
        if (unsorted_.empty()) {
            x0 = x1 = p.x;
            z0 = z1 = p.z;
        }
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        z0 = std::min(z0, p.z);
        z1 = std::max(z1, p.z);
        unsorted_.push_back({p, uint32_t(i), list_[i]});
    }
    filed_.resize(unsorted_.size());
    if (unsorted_.empty()) {
        columns_ = rows_ = 0;
        start_.assign(1, 0);
        return;
    }
    originX_ = x0;
    originZ_ = z0;
    double cell = kCell;
    const double most = 4.0 * double(unsorted_.size()) + 64;
    for (;;) {
        perCell_ = 1 / cell;
        const double columns = std::floor((double(x1) - originX_) * perCell_) + 1;
        const double rows = std::floor((double(z1) - originZ_) * perCell_) + 1;
        if (columns * rows <= most) {
            columns_ = int(columns);
            rows_ = int(rows);
            break;
        }
        cell *= 2;
    }
    const size_t cells = size_t(columns_) * size_t(rows_);
    start_.assign(cells + 1, 0);
    cellOf_.resize(unsorted_.size());
    for (size_t k = 0; k < unsorted_.size(); ++k) {
        const Filed& f = unsorted_[k];
        const uint32_t c = uint32_t(row(f.at.z)) * uint32_t(columns_) + uint32_t(column(f.at.x));
        cellOf_[k] = c;
        ++start_[c];
    }
    for (size_t c = 1; c < cells; ++c) start_[c] += start_[c - 1];
    start_[cells] = uint32_t(unsorted_.size());
    // Placed from the back, each cell's end moving down to its start: the order within a cell stays.
    for (size_t k = unsorted_.size(); k-- > 0;) filed_[--start_[cellOf_[k]]] = unsorted_[k];
}

ShipIndex::Cells ShipIndex::around(eng::Vec3 here, float reach) const {
    Cells c;
    // No distance is below a reach that is not above 0 or undefined, and from an infinite or undefined
    // place no distance is finite.
    if (filed_.empty() || !(reach > 0) || !finite(here)) return c;
    const double r = double(reach) * (1 + kReachSlack) + kTinySlack;
    const double left = std::floor((double(here.x) - r - originX_) * perCell_);
    const double right = std::floor((double(here.x) + r - originX_) * perCell_);
    const double bottom = std::floor((double(here.z) - r - originZ_) * perCell_);
    const double top = std::floor((double(here.z) + r - originZ_) * perCell_);
    if (right < 0 || left > columns_ - 1 || top < 0 || bottom > rows_ - 1) return c;
    c.x0 = left < 0 ? 0 : int(left);
    c.x1 = right > columns_ - 1 ? columns_ - 1 : int(right);
    c.z0 = bottom < 0 ? 0 : int(bottom);
    c.z1 = top > rows_ - 1 ? rows_ - 1 : int(top);
    return c;
}

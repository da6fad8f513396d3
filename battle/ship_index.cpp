#include "battle/ship_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

int ShipIndex::column(double x) const {
    const double c = std::floor((x - originX_) / cell_);
    return c < 0 ? 0 : (c > columns_ - 1 ? columns_ - 1 : int(c));
}

int ShipIndex::row(double z) const {
    const double c = std::floor((z - originZ_) / cell_);
    return c < 0 ? 0 : (c > rows_ - 1 ? rows_ - 1 : int(c));
}

void ShipIndex::refile() {
    // Filed in list order first, then sorted by cell keeping that order (a counting sort), so that each
    // cell lists its ships in list order.
    unsorted_.clear();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double x0 = kInf, x1 = -kInf, z0 = kInf, z1 = -kInf;
    for (size_t i = 0; i < list_.size(); ++i) {
        const eng::Object* o = list_[i].get();
        if (!o) continue;
        const eng::Vec3 p = o->position();
        // A ship at an infinite or undefined place is at no finite distance from anything: never nearest.
        if (!finite(p)) continue;
        unsorted_.push_back({p, uint32_t(i), list_[i]});
        x0 = std::min(x0, double(p.x));
        x1 = std::max(x1, double(p.x));
        z0 = std::min(z0, double(p.z));
        z1 = std::max(z1, double(p.z));
    }
    filed_.resize(unsorted_.size());
    if (unsorted_.empty()) {
        columns_ = rows_ = 0;
        start_.assign(1, 0);
        return;
    }
    originX_ = x0;
    originZ_ = z0;
    cell_ = kCell;
    const double most = 4.0 * double(unsorted_.size()) + 64;
    for (;;) {
        const double columns = std::floor((x1 - x0) / cell_) + 1, rows = std::floor((z1 - z0) / cell_) + 1;
        if (columns * rows <= most) {
            columns_ = int(columns);
            rows_ = int(rows);
            break;
        }
        cell_ *= 2;
    }
    const size_t cells = size_t(columns_) * size_t(rows_);
    start_.assign(cells + 1, 0);
    auto cellOf = [this](const Filed& f) {
        return size_t(row(f.at.z)) * size_t(columns_) + size_t(column(f.at.x));
    };
    for (const Filed& f : unsorted_) ++start_[cellOf(f)];
    for (size_t c = 1; c < cells; ++c) start_[c] += start_[c - 1];
    start_[cells] = uint32_t(unsorted_.size());
    // Placed from the back, each cell's end moving down to its start: the order within a cell stays.
    for (size_t k = unsorted_.size(); k-- > 0;) filed_[--start_[cellOf(unsorted_[k])]] = unsorted_[k];
}

ShipIndex::Cells ShipIndex::around(eng::Vec3 here, float reach) const {
    Cells c;
    // No distance is below a reach that is not above 0 or undefined, and from an infinite or undefined
    // place no distance is finite.
    if (filed_.empty() || !(reach > 0) || !finite(here)) return c;
    const double r = double(reach) * (1 + kReachSlack) + kTinySlack;
    const double left = std::floor((double(here.x) - r - originX_) / cell_);
    const double right = std::floor((double(here.x) + r - originX_) / cell_);
    const double bottom = std::floor((double(here.z) - r - originZ_) / cell_);
    const double top = std::floor((double(here.z) + r - originZ_) / cell_);
    if (right < 0 || left > columns_ - 1 || top < 0 || bottom > rows_ - 1) return c;
    c.x0 = left < 0 ? 0 : int(left);
    c.x1 = right > columns_ - 1 ? columns_ - 1 : int(right);
    c.z0 = bottom < 0 ? 0 : int(bottom);
    c.z1 = top > rows_ - 1 ? rows_ - 1 : int(top);
    return c;
}

// Keeps the progression object library non-empty while it has no components of its own yet.
namespace {
[[maybe_unused]] constexpr int kPlaceholder = 0;
}

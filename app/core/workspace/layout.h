// The split tree of a tab's docked panes, as the daemon sends it. The app
// reads, walks and compares trees; every change is asked of the daemon.
#pragma once

#include <string>
#include <vector>

#include "support/json/decode.h"
#include "support/json/value.h"
#include "support/result.h"

namespace app {

enum class Axis { horizontal, vertical };

inline const json::Variants<Axis> kAxisNames{{"horizontal", Axis::horizontal},
                                             {"vertical", Axis::vertical}};

class Layout {
  public:
    static Layout pane(std::string blockID);
    static Layout split(Axis axis, double ratio, Layout first, Layout second);

    bool isPane() const { return children_.empty(); }
    // Leaf only.
    const std::string& blockID() const { return blockID_; }
    // Split only.
    Axis axis() const { return axis_; }
    double ratio() const { return ratio_; }
    const Layout& first() const { return children_[0]; }
    const Layout& second() const { return children_[1]; }

    // Block ids of every leaf, depth first, `first` before `second`.
    std::vector<std::string> panes() const;

    static Result<Layout> read(const json::Value& value);
    json::Value toJson() const;

    friend bool operator==(const Layout& a, const Layout& b);

  private:
    std::string blockID_;
    Axis axis_ = Axis::horizontal;
    double ratio_ = 0;
    std::vector<Layout> children_;  // empty for a leaf, two for a split
};

}  // namespace app

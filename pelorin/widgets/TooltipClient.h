#pragma once

#include <string>

namespace pelorin {

// A component that the tooltip window may ask for its tip.
class TooltipClient {
public:
    virtual ~TooltipClient() = default;
    virtual std::string getTooltip() = 0;
};

// The tip stored as plain text.
class SettableTooltipClient : public TooltipClient {
public:
    virtual void setTooltip(const std::string& newTooltip) { tooltip_ = newTooltip; }
    std::string getTooltip() override { return tooltip_; }

private:
    std::string tooltip_;
};

} // namespace pelorin

#pragma once

namespace bvsw::ucm {

// Base of a component with a self-initialisation step. Components are not deleted through it.
class SoftwareComponent
{
public:
    virtual void initialise() = 0;
    virtual void finalise() {}

protected:
    SoftwareComponent() = default;
    SoftwareComponent(const SoftwareComponent&) = default;
    SoftwareComponent& operator=(const SoftwareComponent&) = default;
    ~SoftwareComponent() = default;
};

} // namespace bvsw::ucm

#pragma once
// IStopRequest: asked between the steps of long work (a project's networks,
// stations and tag lines while it loads), so that a stop is heard before the
// work is done instead of after it.

namespace tagserver
{
class IStopRequest
{
public:
    virtual ~IStopRequest() = default;
    virtual bool IsStopRequested() const = 0;
};
} // namespace tagserver

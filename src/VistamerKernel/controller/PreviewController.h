#pragma once
// What the threading manager asks of a panorama controller's thread: start
// its preview calculation, or abort the running one (which then starts
// over). Both are called in the GUI thread.
class PreviewController
{
public:
    virtual ~PreviewController() = default;
    virtual void StartCalculation() = 0;
    virtual void Abort() = 0;
};

#include "Vistamer2/render/RenderPanoLink.h"

RenderServices &RenderServices::instance()
{
    static RenderServices services;
    return services;
}

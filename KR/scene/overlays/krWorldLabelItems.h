#pragma once
// The world labels the scripts show, handed to the label renderer for the frame.
namespace KR {

class ShaderParams;

// Render thread, between BillboardRenderer::SetViewParams and Render: the labels as items of this
// frame, their depth the squared distance from the view's eye.
void AddWorldLabelItems(ShaderParams& view);

} // namespace KR

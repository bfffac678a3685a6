#pragma once
// The widget toolkit in one include: canvases, rectangles, widgets, lists, animations, layouts.
#include "platform/ui/Canvas.h"
#include "platform/ui/Layout.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollSnap.h"
#include "platform/ui/UiAnimation.h"
#include "platform/ui/UiModelView.h"
#include "platform/ui/Widgets.h"

// Vertical typesetting and the bubble tool.

// Vertical typesetting, fonts and the bubble tool.

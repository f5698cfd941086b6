// The drawing of graph and chart blocks (SVG); the Markdown renderer mounts VisualBlock.
export { VisualBlock, type VisualBlockProps } from "./VisualBlock";
export { GraphView, type GraphViewProps } from "./GraphView";
export { ChartView, type ChartViewProps } from "./ChartView";

export { AppIcon, APP_ICONS, type AppIconName } from "./app";
export { Icon, FRAME_ICONS, type FrameIconName } from "./frame";
export { ToolIcon, TOOL_ICONS, type ToolIconName } from "./tool";
export { LiveGlyph, LIVE_GLYPHS, type LiveGlyphName } from "./live";
export { ToolGlyph, LEARN_GLYPHS, type LearnGlyphName } from "./learn";
export { OsIcon, osOf, type OsName } from "./os";
export { QuarnLogo, QuarnMark, RunMark, Spinner, type RunStatus } from "./marks";
export { Glyph, iconStrokeWidth } from "./glyph";
export { ProviderLogo, PROVIDER_MARKS } from "./providers";

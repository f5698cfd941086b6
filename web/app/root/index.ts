// The signed-in application and its frame.
export { AppRoot } from "./AppRoot";

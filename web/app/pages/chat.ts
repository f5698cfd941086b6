// The chat page, with the pieces of other features that its rows draw: they load with the page.
import "../root/slots";

export { default } from "../../conversation/chat/Chat";

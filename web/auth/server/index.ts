export { normaliseServerInput, parseStrictUrl, ServerError, type ServerErrorCode, type ServerInput } from "./address";
export { discoverServer, type DiscoveredServer } from "./discover";
export { serverScope } from "../../core/host/server-scope";

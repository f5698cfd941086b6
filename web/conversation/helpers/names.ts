// Display names the conversation views show for things known by id.

import { connectorById } from "../../core/schemas";

/** A connector's name from the connections catalogue, else its id. */
export const connectorName = (id: string): string => connectorById(id)?.name ?? id;
